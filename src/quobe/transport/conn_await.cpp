/*
 * Repeats single reads until the buffer is full or a read fails.
 */
#include "quobe/transport/conn_await.h"

namespace norq::quobe::transport {

boost::asio::awaitable<IoResult> ReadFullAwait(Conn& conn, char* buf, std::size_t len) {
  std::size_t got = 0;
  while (got < len) {
    IoResult r = co_await ReadSomeAwait(conn, buf + got, len - got);
    got += r.n;
    if (r.err) {
      // Bytes can arrive together with an error; once len is reached, that error is dropped.
      if (got >= len) break;
      if (r.err == base::ErrEOF && got > 0) r.err = base::ErrUnexpectedEOF;
      co_return IoResult{r.err, got};
    }
  }
  co_return IoResult{{}, got};
}

}  // namespace norq::quobe::transport
