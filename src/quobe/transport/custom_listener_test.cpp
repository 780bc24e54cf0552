/*
 * Runs CustomListener against real loopback sockets: its errors before and during Init, the
 * connection limit and its counters, closing, and the addresses that accepted connections report.
 * Apart from the test that binds a taken port on purpose, listeners ask for port 0 and clients
 * look up the chosen port.
 */
#include "quobe/transport/custom_listener.h"

#include <gtest/gtest.h>
#include <netinet/tcp.h>

#include "quobe/transport/counting_conn.h"
#include "quobe/transport/testing_codec.h"
#include "quobe/transport/testing_net.h"

namespace norq::quobe::transport {
namespace {

using namespace std::chrono_literals;
using testing::AcceptAsync;
using testing::PortOf;
using testing::TestClient;

TEST(CustomListener, AcceptBeforeInitIsNotReady) {
  CustomListener l;
  auto r = AcceptAsync(l).get();
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err.Message(), kListenerNotReady);
  EXPECT_FALSE(l.ListenAddr());
}

TEST(CustomListener, InitReportsATakenPort) {
  CustomListener first;
  ASSERT_FALSE(first.Init("127.0.0.1:0"));
  // The first listener still holds this port, so the second one must fail at its bind step.
  std::string addr = "127.0.0.1:" + std::to_string(PortOf(first));
  CustomListener second;
  base::Error err = second.Init(addr);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "listen tcp " + addr + ": bind: address already in use");
}

TEST(CustomListener, RefusesConnectionsBeyondTheLimitAndCountsThem) {
  CustomListener l;
  l.MaxConnections = 2;
  ASSERT_FALSE(l.Init("127.0.0.1:0"));
  uint16_t port = PortOf(l);

  // Both clients connect before any Accept; the listen backlog holds them until then.
  TestClient a(port), b(port);
  auto ra = AcceptAsync(l).get();
  auto rb = AcceptAsync(l).get();
  ASSERT_FALSE(ra.err);
  ASSERT_FALSE(rb.err);
  EXPECT_NE(dynamic_cast<CountingConn*>(ra.conn.get()), nullptr);
  EXPECT_EQ(l.ActiveConnections(), 2);

  // The third is closed at once, without a byte, and Accept goes on waiting.
  auto pending = AcceptAsync(l);
  TestClient c(port);
  EXPECT_TRUE(c.WaitClosed(2s));
  // The refusal of c must not complete the waiting Accept, neither with a connection nor with an
  // error.
  EXPECT_EQ(pending.wait_for(100ms), std::future_status::timeout);

  // Closing one, twice, frees exactly one slot.
  ra.conn->Close();
  ra.conn->Close();
  // d takes the freed slot and completes the Accept that has been pending since before c was
  // refused.
  TestClient d(port);
  auto rd = pending.get();
  ASSERT_FALSE(rd.err);
  EXPECT_EQ(l.ActiveConnections(), 2);

  // Only c was refused; reading the count resets it, so the second call gives 0.
  EXPECT_EQ(l.TakeRejectedConnections(), 1);
  EXPECT_EQ(l.TakeRejectedConnections(), 0);
  rb.conn->Close();
  rd.conn->Close();
}

TEST(CustomListener, WithoutALimitConnectionsAreNotCounted) {
  CustomListener l;
  ASSERT_FALSE(l.Init("127.0.0.1:0"));
  std::vector<std::unique_ptr<TestClient>> clients;
  for (int i = 0; i < 5; ++i) {
    clients.push_back(std::make_unique<TestClient>(PortOf(l)));
    auto r = AcceptAsync(l).get();
    ASSERT_FALSE(r.err);
    // Without a limit the connection is handed out unwrapped, so no slot is taken or released.
    EXPECT_EQ(dynamic_cast<CountingConn*>(r.conn.get()), nullptr);
    r.conn->Close();
  }
  EXPECT_EQ(l.TakeRejectedConnections(), 0);
  EXPECT_EQ(l.ActiveConnections(), 0);
}

TEST(CustomListener, CloseEndsAPendingAccept) {
  CustomListener l;
  ASSERT_FALSE(l.Init("127.0.0.1:0"));
  auto pending = AcceptAsync(l);
  l.Close();
  // Close cancels the waiting accept, and Accepted turns the abort into ErrConnClosed.
  auto r = pending.get();
  EXPECT_EQ(r.err, ErrConnClosed);
}

TEST(CustomListener, AddressesOfAcceptedConnections) {
  CustomListener l;
  ASSERT_FALSE(l.Init(":0"));
  TestClient c(PortOf(l));
  auto r = AcceptAsync(l).get();
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.conn->RemoteAddr(), c.LocalAddr());
  // The bare IPv4 text is expected here, without a port and not in IPv6-mapped form.
  EXPECT_EQ(r.conn->RemoteTCPIP(), "127.0.0.1");
  r.conn->Close();
}

}  // namespace
}  // namespace norq::quobe::transport
