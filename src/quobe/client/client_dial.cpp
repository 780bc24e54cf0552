/*
 * Turns asynchronous connection work into calls that block the calling thread. Each operation is
 * handed to an I/O thread, its handler fulfils a shared promise, and the caller waits on the
 * matching future. Dialling splits the address, connects a socket before a deadline and wraps it
 * as a plain or TLS connection. The caller must not be on the I/O thread concerned, since the
 * handler it waits for could then never run.
 */
#include "quobe/client/client_dial.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <chrono>
#include <future>

#include "quobe/transport/tcp_conn.h"
#include "runtime/scheduler.h"

namespace norq::quobe::client {

namespace asio = boost::asio;

namespace {

constexpr std::chrono::seconds kDialTimeout{10};
constexpr int kKeepAliveSeconds = 30;

// Best effort: option errors are ignored, so a connection without keep-alive is still used.
void EnableKeepAlive(asio::ip::tcp::socket& s) {
  boost::system::error_code ec;
  s.set_option(asio::socket_base::keep_alive(true), ec);
  // The first probe goes out after 30 idle seconds, and unanswered probes repeat every 30 seconds.
  int secs = kKeepAliveSeconds;
  ::setsockopt(s.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &secs, sizeof secs);
  ::setsockopt(s.native_handle(), IPPROTO_TCP, TCP_KEEPINTVL, &secs, sizeof secs);
}

struct Target {
  std::string host;
  std::string port;
};

// Splits "host:port"; the host loses the brackets of an IPv6 address.
std::pair<Target, base::Error> SplitAddr(const std::string& addr) {
  // The last colon separates the port, because an IPv6 host has colons of its own: "[::1]:80"
  // gives host "::1" and port "80", and ":80" gives an empty host.
  auto colon = addr.rfind(':');
  if (colon == std::string::npos)
    return {{}, base::New("dial tcp " + addr + ": missing port in address")};
  Target t{addr.substr(0, colon), addr.substr(colon + 1)};
  if (t.host.size() >= 2 && t.host.front() == '[' && t.host.back() == ']')
    t.host = t.host.substr(1, t.host.size() - 2);
  return {std::move(t), {}};
}

struct Connected {
  std::shared_ptr<asio::ip::tcp::socket> socket;
  base::Error err;
};

// Connects a socket of the scheduler to target, given up at deadline.
Connected Connect(const std::string& addr, const Target& target,
                  transport::Clock::time_point deadline) {
  // An empty host is the local system, as Go dials it.
  const std::string host = target.host.empty() ? "127.0.0.1" : target.host;
  asio::io_context& ctx = runtime::Scheduler::Default().Next();
  boost::system::error_code ec;
  asio::ip::tcp::resolver resolver(ctx);
  auto endpoints = resolver.resolve(host, target.port, ec);
  if (ec) return {nullptr, base::New("dial tcp " + addr + ": " + ec.message())};

  // Shared with the posted handlers, which keep the socket and the promise alive until they have
  // run.
  auto socket = std::make_shared<asio::ip::tcp::socket>(ctx);
  auto done = std::make_shared<std::promise<boost::system::error_code>>();
  auto result = done->get_future();
  // Both the connect and the close below are posted to the socket's context, because an Asio
  // socket must not be used from two threads at once.
  asio::post(ctx, [socket, endpoints, done] {
    asio::async_connect(*socket, endpoints,
                        [socket, done](boost::system::error_code e,
                                       const asio::ip::tcp::endpoint&) { done->set_value(e); });
  });
  if (result.wait_until(deadline) != std::future_status::ready) {
    asio::post(ctx, [socket] {
      boost::system::error_code ignored;
      socket->close(ignored);
    });
    // Closing the socket aborts the connect, whose handler still sets the promise. Waiting for it
    // means no connect is left running on return. A connect that succeeds just after the deadline
    // is also closed and reported as a time-out.
    result.wait();
    return {nullptr, base::New("dial tcp " + addr + ": i/o timeout")};
  }
  ec = result.get();
  if (ec) return {nullptr, base::New("dial tcp " + addr + ": " + ec.message())};
  EnableKeepAlive(*socket);
  return {std::move(socket), {}};
}

DialResult DialTLS(const std::string& addr, const ClientTLSConfig& config,
                   const std::shared_ptr<asio::ssl::context>& tls,
                   transport::Clock::duration timeout) {
  // Fixed once for both phases: with a 10-second time-out, a connect that takes 3 seconds leaves 7
  // for the handshake.
  const transport::Clock::time_point deadline = transport::Clock::now() + timeout;
  auto [target, err] = SplitAddr(addr);
  if (err) return {nullptr, err};
  Connected c = Connect(addr, target, deadline);
  if (c.err) return {nullptr, c.err};
  auto p = std::make_shared<std::promise<DialResult>>();
  auto f = p->get_future();
  // The host passed on for the handshake is the one SplitAddr returned: without brackets, and
  // empty if the address had none, even though Connect then uses 127.0.0.1.
  asio::post(
      c.socket->get_executor(), [socket = c.socket, tls, config, host = target.host, deadline, p] {
        transport::NewTlsClientConn(
            std::move(*socket), tls,
            [&config, &host](SSL* ssl) { return PrepareClientSSL(ssl, config, host); }, deadline,
            [p](base::Error e, std::shared_ptr<transport::Conn> conn) {
              p->set_value(DialResult{std::move(conn), std::move(e)});
            });
      });
  // The handshake is cut short at the deadline, so this wait ends.
  return f.get();
}

}  // namespace

DialResult DialTCP(const std::string& addr) {
  return DialTCPTimeout(addr, base::Duration(kDialTimeout));
}

DialResult DialTCPTimeout(const std::string& addr, base::Duration timeout) {
  const transport::Clock::time_point deadline =
      transport::Clock::now() + std::chrono::nanoseconds(timeout.Nanoseconds());
  auto [target, err] = SplitAddr(addr);
  if (err) return {nullptr, err};
  Connected c = Connect(addr, target, deadline);
  if (c.err) return {nullptr, c.err};
  // The connect handler has finished by now, so the socket can be moved out of its shared holder.
  return {transport::NewTcpConn(std::move(*c.socket), nullptr), {}};
}

DialFunc NewTLSDialer(ClientTLSConfig config) {
  return NewTLSDialerTimeout(std::move(config), base::Duration(kDialTimeout));
}

DialFunc NewTLSDialerTimeout(ClientTLSConfig config, base::Duration timeout) {
  const auto limit = std::chrono::duration_cast<transport::Clock::duration>(
      std::chrono::nanoseconds(timeout.Nanoseconds()));
  // The context is built once here and shared by all dials of the returned function. A
  // configuration error is not reported now; every later dial returns it without touching the
  // network.
  auto [ctx, err] = ClientTLSContext(config);
  std::shared_ptr<asio::ssl::context> tls;
  if (!err) {
    // Asio's context takes ownership of the handle it is given.
    SSL_CTX_up_ref(ctx.get());
    tls = std::make_shared<asio::ssl::context>(ctx.get());
  }
  return
      [config = std::move(config), tls, err = err, limit](const std::string& addr) -> DialResult {
        if (err) return {nullptr, err};
        return DialTLS(addr, config, tls, limit);
      };
}

namespace {

// Calls start on the connection's I/O thread with a handler that stores the error and byte count.
// There is no time-out here, so the wait lasts until the operation completes.
template <class Start>
transport::IoResult RunBlocking(transport::Conn& conn, Start start) {
  auto p = std::make_shared<std::promise<transport::IoResult>>();
  auto f = p->get_future();
  conn.Dispatch([start, p] {
    start([p](base::Error err, std::size_t n) {
      p->set_value(transport::IoResult{std::move(err), n});
    });
  });
  return f.get();
}

}  // namespace

// The raw buffer and the reference to conn may be captured because RunBlocking returns only after
// the handler has been called; both must stay valid until then.
transport::IoResult BlockingRead(transport::Conn& conn, char* buf, std::size_t len) {
  return RunBlocking(
      conn, [&conn, buf, len](transport::IoHandler h) { conn.ReadSome(buf, len, std::move(h)); });
}

transport::IoResult BlockingWrite(transport::Conn& conn, const char* buf, std::size_t len) {
  return RunBlocking(
      conn, [&conn, buf, len](transport::IoHandler h) { conn.WriteAll(buf, len, std::move(h)); });
}

// The hook may answer later, after it has returned, but must call its callback exactly once: a
// second call would throw from set_value, and dropping the callback uncalled makes get throw.
transport::OnConnectResult BlockingOnConnect(const transport::OnConnectFunc& hook,
                                             std::shared_ptr<transport::Conn> conn) {
  auto p = std::make_shared<std::promise<transport::OnConnectResult>>();
  auto f = p->get_future();
  conn->Dispatch([hook, conn, p] {
    hook(conn, [p](transport::OnConnectResult r) { p->set_value(std::move(r)); });
  });
  return f.get();
}

}  // namespace norq::quobe::client
