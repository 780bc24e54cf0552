/*
 * Exercises the bounded queue that holds a connection's finished responses. The cases cover
 * refusal when full or stopped, oldest-first order, the time of the last take, and the one-shot
 * wake. Each builds its own small queue and drives it from a single thread, so no result depends
 * on scheduling.
 */
#include "quobe/server/response_queue.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>
#include <vector>

namespace norq::quobe::server {
namespace {

using namespace std::chrono_literals;
using Push = ResponseQueue::PushResult;

transport::wireResponse Resp(uint64_t id) {
  return transport::wireResponse{id, transport::Value(), ""};
}

Push TryPush(ResponseQueue& q, uint64_t id) {
  transport::wireResponse r = Resp(id);
  return q.TryPush(r);
}

// The default max is above every capacity used here, so a plain call drains the queue; a failed
// look gives an empty list.
std::vector<uint64_t> PopIDs(ResponseQueue& q, std::size_t max = 100) {
  std::deque<transport::wireResponse> taken;
  std::vector<uint64_t> ids;
  if (!q.TryPopSome(taken, max)) return ids;
  for (const auto& r : taken) ids.push_back(r.ID);
  return ids;
}

TEST(ResponseQueue, FullQueueRefusesWithoutWaitingAndKeepsOrder) {
  ResponseQueue q(2);
  ASSERT_EQ(TryPush(q, 1), Push::kQueued);
  ASSERT_EQ(TryPush(q, 2), Push::kQueued);
  transport::wireResponse third = Resp(3);
  ASSERT_EQ(q.TryPush(third), Push::kFull);
  // A refused response stays with the caller, to be pushed again.
  EXPECT_EQ(third.ID, 3u);
  EXPECT_EQ(PopIDs(q), (std::vector<uint64_t>{1, 2}));
  ASSERT_EQ(q.TryPush(third), Push::kQueued);
  ASSERT_EQ(TryPush(q, 4), Push::kQueued);
  // At most the asked number leave, oldest first.
  EXPECT_EQ(PopIDs(q, 1), std::vector<uint64_t>{3});
  EXPECT_EQ(PopIDs(q, 1), std::vector<uint64_t>{4});
  EXPECT_TRUE(PopIDs(q).empty());
}

TEST(ResponseQueue, StoppedQueueRefusesEveryPush) {
  ResponseQueue q(1);
  ASSERT_EQ(TryPush(q, 1), Push::kQueued);
  // The queue is still full here, capacity 1 holding response 1, so kStopped has to win over
  // kFull; QueueAnswer keeps retrying while it sees kFull.
  q.Stop();
  EXPECT_EQ(TryPush(q, 2), Push::kStopped);
  EXPECT_TRUE(q.Stopped());
}

TEST(ResponseQueue, LastTakenMovesOnlyWhenResponsesLeave) {
  ResponseQueue q(2);
  const auto made = q.LastTaken();
  std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(PopIDs(q).empty());
  EXPECT_EQ(q.LastTaken(), made) << "an empty look takes nothing";
  ASSERT_EQ(TryPush(q, 1), Push::kQueued);
  EXPECT_EQ(q.LastTaken(), made);
  EXPECT_EQ(PopIDs(q), std::vector<uint64_t>{1});
  // The sleep lies between the two readings, so the take must move the time by at least 5ms.
  EXPECT_GE(q.LastTaken() - made, 5ms);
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
      TryPush(q, 1);
      TryPush(q, 2);
    }
    // Two pushes still give one wake, because the first uses up the callback.
    EXPECT_EQ(wakes, 1) << c.name;
    // Nothing is armed when there is no reason to wait.
    EXPECT_FALSE(q.WaitNonEmpty([&] { ++wakes; })) << c.name;
  }
}

}  // namespace
}  // namespace norq::quobe::server
