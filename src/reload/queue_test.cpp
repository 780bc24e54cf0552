#include "reload/queue.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "base/channel.h"

namespace norq::reload {
namespace {

using base::Error;
using TickChannel = base::Ticker::TickChannel;

// Drives the queue task with ticks sent by hand on an unbuffered channel: a
// send completes only when the task is waiting for its next tick, so once
// Tick() returns every earlier tick has been handled in full.
class QueueTest : public ::testing::Test {
 protected:
  void Start(ReloadFunc reload) {
    queue_ = NewQueue(base::Background(), ticks_, std::move(reload));
  }

  // Records each reload and succeeds, unless told to fail or wait.
  void StartRecording() {
    Start([this](const std::string& org) {
      reloads_.Send(org);
      return Error();
    });
  }

  void Tick() { ASSERT_TRUE(ticks_->SendFor(base::Ticker::Tick(), base::kSecond * 10)); }

  // The next n reloads, waiting for each.
  std::vector<std::string> Reloaded(size_t n) {
    std::vector<std::string> out;
    for (size_t i = 0; i < n; ++i) {
      std::optional<std::string> org = reloads_.ReceiveFor(base::kSecond * 10);
      if (!org) break;
      out.push_back(*org);
    }
    return out;
  }

  // With nothing waiting, two more ticks are handled without a reload: the
  // second send proves that the first tick was handled in full.
  void ExpectNoMore() {
    ASSERT_FALSE(queue_->shouldReload());
    Tick();
    Tick();
    EXPECT_EQ(reloads_.Len(), 0u);
  }

  std::shared_ptr<TickChannel> ticks_ = std::make_shared<TickChannel>(0);
  base::Channel<std::string> reloads_{100};
  std::unique_ptr<Queue> queue_;
};

using Orgs = std::vector<std::string>;

TEST_F(QueueTest, EmptyQueueMakesNoCall) {
  StartRecording();
  Tick();
  ExpectNoMore();
  queue_->Push("A");
  Tick();
  EXPECT_EQ(Reloaded(1), Orgs{"A"});
}

TEST_F(QueueTest, RepeatedPushYieldsOneReload) {
  StartRecording();
  for (int i = 0; i < 3; ++i) queue_->Push("org-a");
  Tick();
  EXPECT_EQ(Reloaded(1), Orgs{"org-a"});
  ExpectNoMore();
}

TEST_F(QueueTest, OneOrganisationPerTickInPushOrder) {
  StartRecording();
  queue_->Push("A");
  queue_->Push("B");
  queue_->Push("C");
  Tick();
  Tick();
  // The first tick has been handled, the second may be in progress.
  EXPECT_LE(reloads_.Len(), 2u);
  Tick();
  EXPECT_EQ(Reloaded(3), (Orgs{"A", "B", "C"}));
  ExpectNoMore();
}

TEST_F(QueueTest, FailedReloadGoesToTheBack) {
  int a_attempts = 0;
  Start([&](const std::string& org) {
    reloads_.Send(org);
    if (org == "A" && ++a_attempts == 1) return base::New("load failed");
    return Error();
  });
  queue_->Push("A");
  queue_->Push("B");
  Tick();
  Tick();
  Tick();
  EXPECT_EQ(Reloaded(3), (Orgs{"A", "B", "A"}));
  ExpectNoMore();
}

TEST_F(QueueTest, PushDuringOwnReloadQueuesItAgain) {
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  bool first = true;
  Start([&](const std::string& org) {
    reloads_.Send(org);
    if (first) {
      first = false;
      started.set_value();
      released.wait();
    }
    return Error();
  });
  queue_->Push("A");
  Tick();
  started.get_future().wait();
  queue_->Push("A");
  queue_->Push("A");
  EXPECT_TRUE(queue_->shouldReload());
  release.set_value();
  Tick();
  EXPECT_EQ(Reloaded(2), (Orgs{"A", "A"}));
  ExpectNoMore();
}

TEST_F(QueueTest, PopAndIndexStayInStep) {
  StartRecording();
  queue_->Push("A");
  queue_->Push("B");
  EXPECT_EQ(queue_->Pop(), "A");
  queue_->Push("A");
  queue_->Push("B");
  EXPECT_EQ(queue_->Pop(), "B");
  EXPECT_EQ(queue_->Pop(), "A");
  EXPECT_EQ(queue_->Pop(), std::nullopt);
  EXPECT_FALSE(queue_->shouldReload());
}

TEST_F(QueueTest, TaskEndsWithItsContext) {
  auto [ctx, cancel] = base::WithCancel(base::Background());
  queue_ = NewQueue(ctx, ticks_, [this](const std::string& org) {
    reloads_.Send(org);
    return Error();
  });
  Tick();
  cancel();
  int accepted = 0;
  while (ticks_->SendFor(base::Ticker::Tick(), base::kMillisecond * 5) && accepted < 1000) {
    ++accepted;
  }
  ASSERT_LT(accepted, 1000) << "the task kept taking ticks after its context ended";
  queue_->Push("A");
  EXPECT_FALSE(ticks_->SendFor(base::Ticker::Tick(), base::kMillisecond * 5));
  EXPECT_EQ(reloads_.Len(), 0u);
}

TEST_F(QueueTest, ClosedTickChannelEndsTask) {
  StartRecording();
  ticks_->Close();
  queue_.reset();
  SUCCEED();
}

TEST(QueueTickerTest, RealTickerPacesReloads) {
  base::Ticker ticker(base::kMillisecond);
  base::Channel<std::string> reloads(10);
  auto queue = NewQueue(base::Background(), ticker.C(), [&](const std::string& org) {
    reloads.Send(org);
    return Error();
  });
  queue->Push("A");
  queue->Push("B");
  EXPECT_EQ(reloads.ReceiveFor(base::kSecond * 10), "A");
  EXPECT_EQ(reloads.ReceiveFor(base::kSecond * 10), "B");
}

}  // namespace
}  // namespace norq::reload
