/*
 * Opens TCP connections and gives blocking forms of a Conn's asynchronous calls. DialTCP starts
 * the connect on an io_context from IoPool, waits for its outcome and wraps the connected socket
 * as a Conn. The other helpers start their operation through the Conn's Dispatch and sleep on a
 * future that the completion handler fills. The waiting thread must therefore not be the one that
 * has to run those handlers.
 */
#include "quobe/client_dial.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <future>

#include "quobe/io_pool.h"
#include "quobe/tcp_conn.h"

namespace norq::quobe {

namespace asio = boost::asio;

namespace {

constexpr std::chrono::seconds kDialTimeout{10};
constexpr int kKeepAliveSeconds = 30;

// Results of the option calls are dropped, so a socket that refuses keep-alive is still used.
void EnableKeepAlive(asio::ip::tcp::socket& s) {
  boost::system::error_code ec;
  s.set_option(asio::socket_base::keep_alive(true), ec);
  int secs = kKeepAliveSeconds;
  ::setsockopt(s.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &secs, sizeof secs);
  ::setsockopt(s.native_handle(), IPPROTO_TCP, TCP_KEEPINTVL, &secs, sizeof secs);
}

}  // namespace

DialResult DialTCP(const std::string& addr) {
  // The last colon is the split, since an IPv6 host has colons of its own: "[::1]:80" gives
  // "[::1]" and "80", and the brackets are cut off below.
  auto colon = addr.rfind(':');
  if (colon == std::string::npos)
    return {nullptr, base::New("dial tcp " + addr + ": missing port in address")};
  std::string host = addr.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  // ":8080" has no host part and dials the local machine.
  if (host.empty()) host = "127.0.0.1";
  std::string port = addr.substr(colon + 1);

  asio::io_context& ctx = IoPool::Default().Next();
  boost::system::error_code ec;
  asio::ip::tcp::resolver resolver(ctx);
  auto endpoints = resolver.resolve(host, port, ec);
  if (ec) return {nullptr, base::New("dial tcp " + addr + ": " + ec.message())};

  // Shared by the handlers, so socket and promise live until the last handler is gone.
  auto socket = std::make_shared<asio::ip::tcp::socket>(ctx);
  auto done = std::make_shared<std::promise<boost::system::error_code>>();
  auto result = done->get_future();
  asio::post(ctx, [socket, endpoints, done] {
    asio::async_connect(*socket, endpoints,
                        [socket, done](boost::system::error_code e,
                                       const asio::ip::tcp::endpoint&) { done->set_value(e); });
  });
  if (result.wait_for(kDialTimeout) != std::future_status::ready) {
    // The close is posted so that it runs on ctx, like the connect itself. It makes a pending
    // connect complete with an error, which ends the wait below.
    asio::post(ctx, [socket] {
      boost::system::error_code ignored;
      socket->close(ignored);
    });
    result.wait();
    return {nullptr, base::New("dial tcp " + addr + ": i/o timeout")};
  }
  ec = result.get();
  if (ec) return {nullptr, base::New("dial tcp " + addr + ": " + ec.message())};
  EnableKeepAlive(*socket);
  return {NewTcpConn(std::move(*socket), nullptr), {}};
}

namespace {

// start must call its handler exactly once, because a second set_value on the promise throws.
template <class Start>
IoResult RunBlocking(Conn& conn, Start start) {
  auto p = std::make_shared<std::promise<IoResult>>();
  auto f = p->get_future();
  conn.Dispatch([start, p] {
    start([p](base::Error err, std::size_t n) { p->set_value(IoResult{std::move(err), n}); });
  });
  return f.get();
}

}  // namespace

// Capturing conn by reference and buf as a bare pointer works because the caller stays blocked
// here until the handler has run.
IoResult BlockingRead(Conn& conn, char* buf, std::size_t len) {
  return RunBlocking(conn,
                     [&conn, buf, len](IoHandler h) { conn.ReadSome(buf, len, std::move(h)); });
}

IoResult BlockingWrite(Conn& conn, const char* buf, std::size_t len) {
  return RunBlocking(conn,
                     [&conn, buf, len](IoHandler h) { conn.WriteAll(buf, len, std::move(h)); });
}

OnConnectResult BlockingOnConnect(const OnConnectFunc& hook, std::shared_ptr<Conn> conn) {
  auto p = std::make_shared<std::promise<OnConnectResult>>();
  auto f = p->get_future();
  conn->Dispatch(
      [hook, conn, p] { hook(conn, [p](OnConnectResult r) { p->set_value(std::move(r)); }); });
  return f.get();
}

}  // namespace norq::quobe
