/*
 * Carries a byte stream over a TCP socket, plain or TLS, with a deadline for each direction. A
 * read or write goes through Start, which arms the direction's timer, sees that the TLS handshake
 * has run, then issues the Asio operation; MapError turns the outcome into the library's errors.
 * An expired timer marks the direction and cancels the operation, whose handler then reports the
 * time-out. The state has no lock and relies on running on the socket's I/O thread, where Close
 * moves its work. Handlers hold a shared pointer, so the connection outlives its pending
 * operations.
 */
#include "quobe/transport/tcp_conn.h"

#include <fmt/format.h>
#include <openssl/ssl.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <vector>

namespace norq::quobe::transport {

namespace asio = boost::asio;
using asio::ip::tcp;

std::string AddressText(const asio::ip::address& addr) {
  if (addr.is_v6() && addr.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, addr.to_v6()).to_string();
  }
  return addr.to_string();
}

std::string EndpointText(const tcp::endpoint& ep) {
  std::string host = AddressText(ep.address());
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return fmt::format("{}:{}", host, ep.port());
}

namespace {

// One direction of the connection: its deadline and the means to cut short
// the operation pending in it.
struct Direction {
  explicit Direction(asio::io_context& ctx) : timer(ctx) {}
  Deadline deadline;
  asio::steady_timer timer;
  asio::cancellation_signal cancel;
  bool pending = false;
  // Tells a cancellation by the timer from one by Close; MapError depends on it.
  bool timed_out = false;
  // Grows with each arming, so a timer handler already queued when the timer was set anew finds
  // its number stale and does nothing.
  unsigned generation = 0;
};

class TcpConn : public Conn, public std::enable_shared_from_this<TcpConn> {
 public:
  TcpConn(tcp::socket socket, std::shared_ptr<asio::ssl::context> tls,
          asio::ssl::stream_base::handshake_type role = asio::ssl::stream_base::server)
      : ctx_(static_cast<asio::io_context&>(socket.get_executor().context())),
        socket_(std::move(socket)),
        tls_ctx_(std::move(tls)),
        role_(role),
        read_(ctx_),
        write_(ctx_) {
    boost::system::error_code ec;
    auto remote = socket_.remote_endpoint(ec);
    if (!ec) {
      remote_ = EndpointText(remote);
      remote_ip_ = AddressText(remote.address());
    }
    auto local = socket_.local_endpoint(ec);
    if (!ec) local_ = EndpointText(local);
    if (tls_ctx_) {
      tls_ = std::make_unique<asio::ssl::stream<tcp::socket&>>(socket_, *tls_ctx_);
    }
  }

  void ReadSome(char* buf, std::size_t len, IoHandler done) override {
    Start(read_, "read", std::move(done), [this, buf, len](auto handler) {
      if (tls_) {
        tls_->async_read_some(asio::buffer(buf, len), std::move(handler));
      } else {
        socket_.async_read_some(asio::buffer(buf, len), std::move(handler));
      }
    });
  }

  void WriteAll(const char* buf, std::size_t len, IoHandler done) override {
    Start(write_, "write", std::move(done), [this, buf, len](auto handler) {
      if (tls_) {
        asio::async_write(*tls_, asio::buffer(buf, len), std::move(handler));
      } else {
        asio::async_write(socket_, asio::buffer(buf, len), std::move(handler));
      }
    });
  }

  base::Error SetReadDeadline(Deadline d) override { return SetDirectionDeadline(read_, d); }
  base::Error SetWriteDeadline(Deadline d) override { return SetDirectionDeadline(write_, d); }

  base::Error Close() override {
    // dispatch runs CloseNow at once on the I/O thread and queues it from elsewhere; self keeps
    // the connection alive until then.
    asio::dispatch(ctx_, [self = shared_from_this()] { self->CloseNow(); });
    return {};
  }

  std::string RemoteAddr() const override { return remote_; }
  std::string LocalAddr() const override { return local_; }
  std::optional<std::string> RemoteTCPIP() const override {
    if (remote_ip_.empty()) return std::nullopt;
    return remote_ip_;
  }
  asio::io_context& Context() override { return ctx_; }

  SSL* NativeSSL() { return tls_->native_handle(); }

  // Runs the handshake now instead of on the first read or write, cut
  // short at deadline.
  void HandshakeBy(Clock::time_point deadline, std::function<void(base::Error)> done) {
    // The handshake borrows the read direction's deadline and timer. Both are released before done
    // runs, so this deadline does not cut short a later read.
    read_.deadline = deadline;
    read_.pending = true;
    read_.timed_out = false;
    Arm(read_);
    AfterHandshake([self = shared_from_this(), done = std::move(done)](base::Error err) {
      self->read_.pending = false;
      self->read_.timer.cancel();
      self->read_.deadline.reset();
      done(err);
    });
  }

 private:
  enum class Handshake { kNotStarted, kRunning, kDone };

  template <class Op>
  void Start(Direction& dir, const char* verb, IoHandler done, Op op) {
    if (closed_) {
      // Posted, so that done does not run inside the caller's ReadSome or WriteAll.
      asio::post(ctx_, [done = std::move(done)] { done(ErrConnClosed, 0); });
      return;
    }
    if (dir.deadline && Clock::now() >= *dir.deadline) {
      asio::post(ctx_, [done = std::move(done)] { done(ErrDeadlineExceeded, 0); });
      return;
    }
    dir.pending = true;
    dir.timed_out = false;
    Arm(dir);
    // pending and the timer are settled before done runs, because done may start the next
    // operation in this direction, and clearing them afterwards would strip that one of its
    // deadline. dir is a member of the connection, so self keeps it valid too.
    auto finish = [self = shared_from_this(), &dir, verb, done](boost::system::error_code ec,
                                                                std::size_t n) {
      dir.pending = false;
      dir.timer.cancel();
      done(self->MapError(ec, dir.timed_out, verb), n);
    };
    if (!tls_ || handshake_ == Handshake::kDone) {
      // The slot holds a single handler, so a direction can have one operation at a time.
      op(asio::bind_cancellation_slot(dir.cancel.slot(), std::move(finish)));
      return;
    }
    AfterHandshake([&dir, op, finish, done](base::Error err) mutable {
      if (err) {
        dir.pending = false;
        dir.timer.cancel();
        done(err, 0);
        return;
      }
      op(asio::bind_cancellation_slot(dir.cancel.slot(), std::move(finish)));
    });
  }

  void AfterHandshake(std::function<void(base::Error)> next) {
    if (handshake_ == Handshake::kDone) {
      next(handshake_err_);
      return;
    }
    // Whoever comes first starts the handshake; a caller that arrives while it runs just waits in
    // the list.
    hs_waiters_.push_back(std::move(next));
    if (handshake_ == Handshake::kRunning) return;
    handshake_ = Handshake::kRunning;
    tls_->async_handshake(role_, [self = shared_from_this()](boost::system::error_code ec) {
      self->handshake_ = Handshake::kDone;
      if (ec) {
        bool timed_out = self->read_.timed_out || self->write_.timed_out;
        self->handshake_err_ = self->MapError(ec, timed_out, "read");
      }
      // The waiters hold shared pointers to this connection; moving them out breaks that cycle
      // once they have run.
      auto waiters = std::move(self->hs_waiters_);
      for (auto& w : waiters) w(self->handshake_err_);
    });
  }

  void Arm(Direction& dir) {
    ++dir.generation;
    if (!dir.deadline) {
      dir.timer.cancel();
      return;
    }
    dir.timer.expires_at(*dir.deadline);
    dir.timer.async_wait(
        [self = shared_from_this(), &dir, gen = dir.generation](boost::system::error_code ec) {
          // A cancelled wait comes with an error; one that had already fired is caught by pending
          // or by the generation.
          if (ec || !dir.pending || gen != dir.generation) return;
          self->Expire(dir);
        });
  }

  void Expire(Direction& dir) {
    // The cancelled operation ends with operation_aborted, which MapError would report as
    // ErrConnClosed without this flag.
    dir.timed_out = true;
    if (tls_) {
      // A TLS operation may be a handshake or a record read hidden inside a
      // write; cutting the socket short reaches all of them.
      boost::system::error_code ignored;
      socket_.cancel(ignored);
    } else {
      // Ends this direction alone: a write in progress survives a read time-out.
      dir.cancel.emit(asio::cancellation_type::all);
    }
  }

  base::Error SetDirectionDeadline(Direction& dir, Deadline d) {
    dir.deadline = d;
    // With nothing in flight the deadline is just stored; the next Start checks and arms it.
    if (!dir.pending) return {};
    if (d && Clock::now() >= *d) {
      // Makes the timer armed earlier stale, so it does not expire the operation a second time.
      ++dir.generation;
      Expire(dir);
      return {};
    }
    Arm(dir);
    return {};
  }

  void CloseNow() {
    if (closed_) return;
    // Set before the socket closes, so the operations this aborts map to ErrConnClosed.
    closed_ = true;
    read_.timer.cancel();
    write_.timer.cancel();
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  base::Error MapError(boost::system::error_code ec, bool timed_out, const char* verb) const {
    // The order matters. Success comes first, so bytes moved just as the timer fired are still
    // reported; the time-out comes before the abort code, since an operation cut short by its
    // deadline shows both.
    if (!ec) return {};
    if (timed_out) return ErrDeadlineExceeded;
    if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) return base::ErrEOF;
    if (closed_ || ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) {
      return ErrConnClosed;
    }
    return base::New(fmt::format("{} tcp {}->{}: {}", verb, local_, remote_, ec.message()));
  }

  asio::io_context& ctx_;
  tcp::socket socket_;
  std::shared_ptr<asio::ssl::context> tls_ctx_;
  asio::ssl::stream_base::handshake_type role_;
  // Refers to socket_, so it is declared after it and destroyed before it.
  std::unique_ptr<asio::ssl::stream<tcp::socket&>> tls_;
  Direction read_;
  Direction write_;
  Handshake handshake_ = Handshake::kNotStarted;
  base::Error handshake_err_;
  std::vector<std::function<void(base::Error)>> hs_waiters_;
  bool closed_ = false;
  std::string remote_;
  std::string remote_ip_;
  std::string local_;
};

}  // namespace

std::shared_ptr<Conn> NewTcpConn(tcp::socket socket, std::shared_ptr<asio::ssl::context> tls) {
  return std::make_shared<TcpConn>(std::move(socket), std::move(tls));
}

void NewTlsClientConn(tcp::socket socket, std::shared_ptr<asio::ssl::context> tls,
                      const std::function<base::Error(SSL*)>& prepare, Clock::time_point deadline,
                      TlsConnDone done) {
  auto conn =
      std::make_shared<TcpConn>(std::move(socket), std::move(tls), asio::ssl::stream_base::client);
  if (auto err = prepare(conn->NativeSSL())) {
    conn->Close();
    done(err, nullptr);
    return;
  }
  conn->HandshakeBy(deadline, [conn, done = std::move(done)](base::Error err) {
    if (!err) {
      done({}, conn);
      return;
    }
    // OpenSSL only says that verification failed; the session knows why.
    SSL* ssl = conn->NativeSSL();
    long verify = SSL_get_verify_result(ssl);
    // The certificate reason replaces err only when this side asked for verification and the
    // deadline did not pass, so a caller can still recognise ErrDeadlineExceeded.
    if ((SSL_get_verify_mode(ssl) & SSL_VERIFY_PEER) && verify != X509_V_OK &&
        !base::Is(err, ErrDeadlineExceeded))
      err = base::New(kTLSVerifyFailed + std::string(X509_verify_cert_error_string(verify)));
    conn->Close();
    done(err, nullptr);
  });
}

}  // namespace norq::quobe::transport
