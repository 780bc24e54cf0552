/*
 * Opens a TCP listener and turns accepted sockets into Conn objects, with a connection cap,
 * keep-alive and optional TLS applied on the way. Init builds the acceptor and copies the public
 * fields into State, so changing those fields later has no effect on it. Accept and Close post
 * their work to the acceptor's executor, where AcceptNext starts a wait and Accepted finishes it,
 * or starts another after a refusal. Before a successful Init, Accept reports kListenerNotReady
 * and Close does nothing.
 */
#include "quobe/transport/custom_listener.h"

#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <mutex>

#include "quobe/transport/counting_conn.h"
#include "quobe/transport/sys_error.h"
#include "quobe/transport/tcp_conn.h"
#include "runtime/scheduler.h"

namespace norq::quobe::transport {

namespace asio = boost::asio;
using asio::ip::tcp;

// Held by shared_ptr from the listener, from pending handlers and from each counted connection's
// release callback, so a connection may give its slot back after the listener is gone.
struct CustomListener::State : std::enable_shared_from_this<CustomListener::State> {
  std::chrono::seconds keep_alive{5};
  int max_connections = 0;
  std::shared_ptr<asio::ssl::context> tls;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::string address;
  std::atomic<int64_t> active{0};
  std::atomic<int64_t> rejected{0};
  mutable std::mutex mu;  // guards local_addr, read off the accept thread
  std::optional<std::string> local_addr;

  void AcceptNext(AcceptHandler done) {
    // The accepted socket is bound to this context, not to the acceptor's, so the connection's I/O
    // runs there.
    asio::io_context& conn_ctx = runtime::Scheduler::Default().Next();
    acceptor->async_accept(conn_ctx, [self = shared_from_this(), done = std::move(done)](
                                         boost::system::error_code ec, tcp::socket socket) mutable {
      self->Accepted(ec, std::move(socket), std::move(done));
    });
  }

  void Accepted(boost::system::error_code ec, tcp::socket socket, AcceptHandler done) {
    if (ec) {
      // Closing the acceptor aborts the wait; the is_open check also catches an accept that failed
      // differently once the acceptor was closed.
      if (ec == asio::error::operation_aborted || !acceptor->is_open()) {
        done(ErrConnClosed, nullptr);
      } else {
        done(base::New(fmt::format("accept tcp {}: {}", address, SysErrorText(ec))), nullptr);
      }
      return;
    }
    bool counted = max_connections > 0;
    // The slot is taken first and checked after: with a limit of 2 and 2 active, the sum is 3, so
    // the slot is returned and the socket closed.
    if (counted && active.fetch_add(1) + 1 > max_connections) {
      active.fetch_sub(1);
      rejected.fetch_add(1);
      boost::system::error_code ignored;
      socket.close(ignored);
      // The same done is passed on, so the caller's Accept stays pending through a refusal.
      AcceptNext(std::move(done));
      return;
    }
    if (auto err = SetKeepAlive(socket)) {
      boost::system::error_code ignored;
      socket.close(ignored);
      // No CountingConn exists yet to release the slot, so it is returned here.
      if (counted) active.fetch_sub(1);
      done(err, nullptr);
      return;
    }
    std::shared_ptr<Conn> conn = NewTcpConn(std::move(socket), tls);
    if (counted) {
      conn = std::make_shared<CountingConn>(
          std::move(conn), [self = shared_from_this()] { self->active.fetch_sub(1); });
    }
    done({}, std::move(conn));
  }

  base::Error SetKeepAlive(tcp::socket& socket) const {
    int fd = socket.native_handle();
    int on = 1;
    int secs = static_cast<int>(keep_alive.count());
    // Go's SetKeepAlivePeriod sets both the idle time and the probe interval.
    if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0 ||
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &secs, sizeof secs) != 0 ||
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &secs, sizeof secs) != 0) {
      return base::New(fmt::format(
          "set tcp keepalive: {}",
          SysErrorText(boost::system::error_code(errno, boost::system::system_category()))));
    }
    return {};
  }
};

CustomListener::CustomListener(std::chrono::seconds keep_alive)
    : state_(std::make_shared<State>()) {
  state_->keep_alive = keep_alive;
}

CustomListener::~CustomListener() { Close(); }

base::Error CustomListener::Init(const std::string& address) {
  tcp::endpoint ep;
  if (auto err = ResolveListenAddress(address, &ep)) return err;
  asio::io_context& ctx = runtime::Scheduler::Default().Next();
  auto acceptor = std::make_unique<tcp::acceptor>(ctx);
  boost::system::error_code ec;
  auto fail = [&](const char* step) {
    return base::New(fmt::format("listen tcp {}: {}{}", address, step, SysErrorText(ec)));
  };
  acceptor->open(ep.protocol(), ec);
  if (ec) return fail("socket: ");
  acceptor->set_option(asio::socket_base::reuse_address(true), ec);
  // With v6_only off, an IPv6 socket bound to the wildcard address takes IPv4 clients too.
  if (ep.address().is_v6()) acceptor->set_option(asio::ip::v6_only(false), ec);
  acceptor->bind(ep, ec);
  if (ec) return fail("bind: ");
  acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail("listen: ");

  std::shared_ptr<asio::ssl::context> tls;
  if (TLSConfig) {
    // Asio's context takes ownership of the handle it is given.
    SSL_CTX_up_ref(TLSConfig.get());
    tls = std::make_shared<asio::ssl::context>(TLSConfig.get());
  }
  // State is filled only after every checked step succeeded, so a failed first Init leaves the
  // listener not ready.
  std::lock_guard lock(state_->mu);
  state_->max_connections = MaxConnections;
  state_->tls = std::move(tls);
  state_->address = address;
  // Read before the acceptor is moved away; for port 0 it gives the port the system chose.
  state_->local_addr = EndpointText(acceptor->local_endpoint(ec));
  state_->acceptor = std::move(acceptor);
  return {};
}

void CustomListener::Accept(AcceptHandler done) {
  if (!state_->acceptor) {
    done(base::New(kListenerNotReady), nullptr);
    return;
  }
  asio::post(state_->acceptor->get_executor(),
             [s = state_, done = std::move(done)]() mutable { s->AcceptNext(std::move(done)); });
}

base::Error CustomListener::Close() {
  if (!state_->acceptor) return {};
  // Posted because an acceptor must not be used from two threads at once. The lambda holds the
  // state, so the close still runs when the destructor requested it.
  asio::post(state_->acceptor->get_executor(), [s = state_] {
    boost::system::error_code ignored;
    s->acceptor->close(ignored);
  });
  return {};
}

// Reading and clearing in one atomic step keeps a refusal that happens meanwhile for the next
// call.
int64_t CustomListener::TakeRejectedConnections() { return state_->rejected.exchange(0); }

int64_t CustomListener::ActiveConnections() const { return state_->active.load(); }

std::optional<std::string> CustomListener::ListenAddr() const {
  std::lock_guard lock(state_->mu);
  return state_->local_addr;
}

}  // namespace norq::quobe::transport
