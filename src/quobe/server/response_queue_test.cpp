#include "quobe/server/response_queue.h"

#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <thread>
#include <vector>

namespace norq::quobe {
namespace {

using namespace std::chrono_literals;

wireResponse Resp(uint64_t id) { return wireResponse{id, Value(), ""}; }

std::vector<uint64_t> PopIDs(ResponseQueue& q, std::size_t max = 100) {
  std::deque<wireResponse> taken;
  std::vector<uint64_t> ids;
  if (!q.TryPopSome(taken, max)) return ids;
  for (const auto& r : taken) ids.push_back(r.ID);
  return ids;
}

TEST(ResponseQueue, PushWaitsForRoomAndKeepsOrder) {
  ResponseQueue q(2);
  ASSERT_TRUE(q.Push(Resp(1)));
  ASSERT_TRUE(q.Push(Resp(2)));
  auto third = std::async(std::launch::async, [&] { return q.Push(Resp(3)); });
  EXPECT_EQ(third.wait_for(50ms), std::future_status::timeout);
  // Taking several at once makes room for the waiting push.
  EXPECT_EQ(PopIDs(q), (std::vector<uint64_t>{1, 2}));
  EXPECT_TRUE(third.get());
  ASSERT_TRUE(q.Push(Resp(4)));
  // At most the asked number leave, oldest first.
  EXPECT_EQ(PopIDs(q, 1), std::vector<uint64_t>{3});
  EXPECT_EQ(PopIDs(q, 1), std::vector<uint64_t>{4});
  EXPECT_TRUE(PopIDs(q).empty());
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
      q.Push(Resp(2));
    }
    EXPECT_EQ(wakes, 1) << c.name;
    // Nothing is armed when there is no reason to wait.
    EXPECT_FALSE(q.WaitNonEmpty([&] { ++wakes; })) << c.name;
  }
}

}  // namespace
}  // namespace norq::quobe
