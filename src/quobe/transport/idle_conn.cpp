/*
 * Gives each read a fresh deadline and turns its expiry into an end of stream, after telling the
 * logger if one was given.
 */
#include "quobe/transport/idle_conn.h"

namespace norq::quobe::transport {

IdleConn::IdleConn(std::shared_ptr<Conn> inner, base::Duration timeout, IdleCloseLogger log)
    : ConnWrapper(std::move(inner)), timeout_(timeout), log_(std::move(log)) {}

void IdleConn::ReadSome(char* buf, std::size_t len, IoHandler done) {
  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout_.Chrono());
  if (base::Error err = Inner()->SetReadDeadline(deadline)) {
    done(err, 0);
    return;
  }
  Inner()->ReadSome(buf, len, [this, done = std::move(done)](base::Error err, std::size_t n) {
    if (err == ErrDeadlineExceeded) {
      // An empty IdleCloseLogger is allowed; calling it unchecked would throw
      // std::bad_function_call.
      if (log_) log_(RemoteAddr());
      err = base::ErrEOF;
    }
    done(err, n);
  });
}

}  // namespace norq::quobe::transport
