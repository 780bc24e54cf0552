#include "quobe/client/client_dial.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/testing_dial_black_hole.h"
#include "quobe/client/client.h"
#include "quobe/transport/custom_listener.h"
#include "quobe/transport/testing_net.h"

namespace norq::quobe::client {
namespace {

using namespace std::chrono_literals;

// Holds a dial until the test opens it; gives up after 10 seconds so that
// a Stop that waits for the dial fails the test instead of hanging it.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool entered = false;
  bool open = false;
  bool gave_up = false;

  void Pass() {
    std::unique_lock lock(mu);
    entered = true;
    cv.notify_all();
    gave_up = !cv.wait_for(lock, 10s, [this] { return open; });
  }
  bool WaitEntered() {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 5s, [this] { return entered; });
  }
  void Open() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
  bool GaveUp() {
    std::lock_guard lock(mu);
    return gave_up;
  }
};

TEST(ClientDial, StopLeavesADialInFlightAndClosesItsLateConnection) {
  transport::CustomListener listener;
  ASSERT_FALSE(listener.Init("127.0.0.1:0"));
  auto gate = std::make_shared<Gate>();
  Client c;
  c.Addr = "127.0.0.1:" + std::to_string(transport::testing::PortOf(listener));
  c.LogError = transport::NilErrorLogger;
  c.Dial = [gate](const std::string& addr) {
    gate->Pass();
    return DialTCP(addr);
  };
  c.Start();
  ASSERT_TRUE(gate->WaitEntered());
  c.Stop();
  EXPECT_FALSE(gate->GaveUp());
  gate->Open();
  auto accepting = transport::testing::AcceptAsync(listener);
  ASSERT_EQ(accepting.wait_for(5s), std::future_status::ready);
  transport::testing::Accepted a = accepting.get();
  ASSERT_FALSE(a.err);
  // Closed without the compression byte: the stopped client never used it.
  transport::testing::ReadResult r = transport::testing::ReadOnce(a.conn, 1);
  EXPECT_EQ(r.err, base::ErrEOF);
  EXPECT_EQ(r.data, "");
  EXPECT_EQ(c.Stats.Snapshot().DialCalls, 0u);
  a.conn->Close();
}

TEST(ClientDial, StopDoesNotWaitForAConnectThatHangs) {
  // A connect to it hangs until the dialler's 10-second time-out.
  base::testing::DialBlackHole hole;
  auto gate = std::make_shared<Gate>();
  gate->Open();
  Client c;
  c.Addr = hole.Address();
  c.LogError = transport::NilErrorLogger;
  c.Dial = [gate](const std::string& addr) {
    gate->Pass();
    return DialTCP(addr);
  };
  c.Start();
  ASSERT_TRUE(gate->WaitEntered());
  c.Stop();
  // A Stop that had waited for the dial would have seen it time out and
  // counted it.
  transport::ConnStatsSnapshot st = c.Stats.Snapshot();
  EXPECT_EQ(st.DialCalls, 0u);
  EXPECT_EQ(st.DialErrors, 0u);
}

}  // namespace
}  // namespace norq::quobe::client
