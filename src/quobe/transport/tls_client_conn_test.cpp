#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <chrono>
#include <future>

#include "quobe/transport/custom_listener.h"
#include "quobe/transport/tcp_conn.h"
#include "quobe/transport/testing_net.h"
#include "runtime/scheduler.h"

namespace norq::quobe::transport {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// A peer that accepts but never answers the ClientHello: the handshake
// must give up at its deadline and close the socket.
TEST(TlsClientConn, HandshakeEndsAtTheDeadline) {
  CustomListener listener;
  ASSERT_FALSE(listener.Init("127.0.0.1:0"));
  auto accepting = testing::AcceptAsync(listener);
  auto socket = std::make_shared<asio::ip::tcp::socket>(runtime::Scheduler::Default().Next());
  boost::system::error_code ec;
  socket->connect({asio::ip::make_address("127.0.0.1"), testing::PortOf(listener)}, ec);
  ASSERT_FALSE(ec) << ec.message();
  testing::Accepted peer = accepting.get();
  ASSERT_FALSE(peer.err);

  auto tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  auto done = std::make_shared<std::promise<base::Error>>();
  auto result = done->get_future();
  asio::post(socket->get_executor(), [socket, tls, done] {
    NewTlsClientConn(
        std::move(*socket), tls, [](SSL*) { return base::Error(); }, Clock::now() + 50ms,
        [done](base::Error err, std::shared_ptr<Conn> conn) {
          EXPECT_EQ(conn, nullptr);
          done->set_value(err);
        });
  });
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(result.get(), ErrDeadlineExceeded);
  // The peer got the ClientHello, then the end of the stream.
  testing::ReadResult r;
  do {
    r = testing::ReadOnce(peer.conn, 4096);
  } while (!r.err);
  EXPECT_EQ(r.err, base::ErrEOF);
  peer.conn->Close();
}

}  // namespace
}  // namespace norq::quobe::transport
