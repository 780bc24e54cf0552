/*
 * Checks a bounded queue between threads: a full queue holds a push back until a pop or a stop,
 * and a waiter's callback runs once. Blocked pushes run in std::async, so the test can watch them
 * wait.
 */
#include "quobe/response_queue.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace norq::quobe {
namespace {

using namespace std::chrono_literals;

wireResponse Resp(uint64_t id) { return wireResponse{id, Value(), ""}; }

TEST(ResponseQueue, PushWaitsForRoomAndKeepsOrder) {
  ResponseQueue q(2);
  ASSERT_TRUE(q.Push(Resp(1)));
  ASSERT_TRUE(q.Push(Resp(2)));
  auto third = std::async(std::launch::async, [&] { return q.Push(Resp(3)); });
  // Room for two is taken, so the push must still be waiting after 50 ms; popping 1 lets 3 in
  // behind 2.
  EXPECT_EQ(third.wait_for(50ms), std::future_status::timeout);
  EXPECT_EQ(q.TryPop()->ID, 1u);
  EXPECT_TRUE(third.get());
  EXPECT_EQ(q.TryPop()->ID, 2u);
  EXPECT_EQ(q.TryPop()->ID, 3u);
  EXPECT_FALSE(q.TryPop());
}

TEST(ResponseQueue, StopReleasesAWaitingPushAndRefusesLaterOnes) {
  ResponseQueue q(1);
  ASSERT_TRUE(q.Push(Resp(1)));
  auto blocked = std::async(std::launch::async, [&] { return q.Push(Resp(2)); });
  EXPECT_EQ(blocked.wait_for(50ms), std::future_status::timeout);
  q.Stop();
  EXPECT_FALSE(blocked.get());
  EXPECT_FALSE(q.Push(Resp(3)));
  EXPECT_TRUE(q.Stopped());
}

TEST(ResponseQueue, WaitNonEmptyWakesOnceOnPushOrStop) {
  struct Case {
    const char* name;
    bool stop;
  };
  for (const Case& c : {Case{"push", false}, Case{"stop", true}}) {
    ResponseQueue q(4);
    int wakes = 0;
    ASSERT_TRUE(q.WaitNonEmpty([&] { ++wakes; })) << c.name;
    if (c.stop) {
      q.Stop();
    } else {
      q.Push(Resp(1));
      // The first push uses up the callback, so this one must leave wakes at 1.
      q.Push(Resp(2));
    }
    EXPECT_EQ(wakes, 1) << c.name;
    // Nothing is armed when there is no reason to wait.
    EXPECT_FALSE(q.WaitNonEmpty([&] { ++wakes; })) << c.name;
  }
}

}  // namespace
}  // namespace norq::quobe
