/*
 * Checks how contexts end, which error they report, how values are found, and what callback
 * registrations promise. Most cases derive a small tree from Background() and cancel on the test's
 * own thread; since cancelling passes the end to children and callbacks before it returns, results
 * can be checked right after it. Cases that need a second thread use promises or generous timeouts
 * to fix the order of events. Far deadlines such as kHour stand for timers that must not fire
 * during the test.
 */
#include "base/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace norq::base {
namespace {

using namespace std::chrono_literals;

const ContextKey<std::string> kNameKey;
// Has the same value type as kNameKey, so only the address can tell the two apart.
const ContextKey<std::string> kOtherNameKey;
const ContextKey<int> kCountKey;

TEST(ContextTest, BackgroundNeverEnds) {
  Context ctx = Background();
  EXPECT_FALSE(ctx.IsDone());
  EXPECT_FALSE(ctx.Err());
  EXPECT_FALSE(ctx.Deadline().has_value());
  EXPECT_FALSE(ctx.WaitFor(kMillisecond));
  bool ran = false;
  DoneRegistration reg = ctx.OnDone([&] { ran = true; });
  // A context that can never end hands back an empty registration, so there is nothing to stop.
  EXPECT_FALSE(reg.Stop());
  EXPECT_FALSE(ran);
}

TEST(ContextTest, SentinelTexts) {
  EXPECT_EQ(Canceled.Message(), "context canceled");
  EXPECT_EQ(DeadlineExceeded.Message(), "context deadline exceeded");
}

TEST(ContextTest, CancelEndsContextAndDescendantsOnly) {
  auto [parent, cancel_parent] = WithCancel(Background());
  auto [child, cancel_child] = WithCancel(parent);
  // The tree is parent, then child, valued and grandchild in one line, with sibling directly under
  // parent. Cancelling child must reach the rest of its line and nothing else.
  Context valued = WithValue(child, kCountKey, 7);
  auto [grandchild, cancel_grandchild] = WithCancel(valued);
  auto [sibling, cancel_sibling] = WithCancel(parent);

  cancel_child();
  EXPECT_TRUE(child.IsDone());
  EXPECT_TRUE(valued.IsDone());
  EXPECT_TRUE(grandchild.IsDone());
  EXPECT_TRUE(grandchild.Err() == Canceled);
  EXPECT_FALSE(parent.IsDone());
  EXPECT_FALSE(sibling.IsDone());

  cancel_parent();
  cancel_parent();
  EXPECT_TRUE(sibling.Err() == Canceled);
  EXPECT_TRUE(parent.Err() == Canceled);
}

TEST(ContextTest, ChildOfEndedParentStartsEnded) {
  auto [parent, cancel] = WithCancel(Background());
  cancel();
  auto [child, cancel_child] = WithCancel(parent);
  EXPECT_TRUE(child.IsDone());
  EXPECT_TRUE(child.Err() == Canceled);
  // The inherited end wins over the new deadline, which is still an hour away.
  auto [timed, cancel_timed] = WithTimeout(parent, kHour);
  EXPECT_TRUE(timed.Err() == Canceled);
}

TEST(ContextTest, DeadlineExpiresWithDeadlineExceeded) {
  auto [ctx, cancel] = WithTimeout(Background(), kMillisecond * 5);
  // The child has no timer of its own: it reports the inherited deadline and ends when ctx passes
  // its error down.
  auto [child, cancel_child] = WithCancel(ctx);
  ASSERT_TRUE(ctx.Deadline().has_value());
  EXPECT_EQ(child.Deadline(), ctx.Deadline());
  // Returns as soon as the child ends; the ten seconds only bound a failing run.
  EXPECT_TRUE(child.WaitFor(kSecond * 10));
  EXPECT_TRUE(ctx.Err() == DeadlineExceeded);
  EXPECT_TRUE(child.Err() == DeadlineExceeded);
  cancel();
  EXPECT_TRUE(ctx.Err() == DeadlineExceeded) << "a later cancel keeps the first reason";
}

TEST(ContextTest, PassedDeadlineEndsAtOnce) {
  // Zero, one nanosecond ago and one hour ago must all be over before WithTimeout returns.
  for (Duration timeout : {Duration(0), Duration(-1), Duration(-kHour.Nanoseconds())}) {
    auto [ctx, cancel] = WithTimeout(Background(), timeout);
    EXPECT_TRUE(ctx.Err() == DeadlineExceeded) << timeout.Nanoseconds();
  }
}

TEST(ContextTest, EarlierParentDeadlineWins) {
  auto [parent, cancel_parent] = WithTimeout(Background(), kHour);
  // Two hours lies beyond the parent's one hour, so this becomes a plain cancellable child
  // reporting the parent's deadline.
  auto [later, cancel_later] = WithTimeout(parent, kHour * 2);
  EXPECT_EQ(later.Deadline(), parent.Deadline());
  auto [sooner, cancel_sooner] = WithTimeout(parent, kMinute);
  EXPECT_LT(*sooner.Deadline(), *parent.Deadline());
  cancel_parent();
  EXPECT_TRUE(later.Err() == Canceled);
  EXPECT_TRUE(sooner.Err() == Canceled);
}

TEST(ContextTest, CancelBeforeDeadlineGivesCanceled) {
  auto [ctx, cancel] = WithTimeout(Background(), kHour);
  cancel();
  EXPECT_TRUE(ctx.Err() == Canceled);
}

TEST(ContextTest, VeryLongTimeoutDoesNotOverflow) {
  // Added to the current time without clamping, this duration would overflow and could look like a
  // deadline in the past.
  auto [ctx, cancel] = WithTimeout(Background(), Duration(INT64_MAX));
  EXPECT_FALSE(ctx.IsDone());
  EXPECT_GT(*ctx.Deadline(), Context::Clock::now() + 24h);
}

TEST(ContextTest, AddSaturatingClampsAtClockEnds) {
  using TP = Context::Clock::time_point;
  // Far from both ends of the clock, so small steps must come out exact, while 1000 plus INT64_MAX
  // must clamp to the maximum.
  const TP mid = TP(Context::Clock::duration(1000));
  struct Case {
    TP from;
    Duration d;
    TP want;
  };
  const Case cases[] = {
      {mid, Duration(5), mid + std::chrono::nanoseconds(5)},
      {mid, Duration(-5), mid - std::chrono::nanoseconds(5)},
      {mid, Duration(INT64_MAX), TP::max()},
      {TP::max(), Duration(1), TP::max()},
      {TP::min(), Duration(-1), TP::min()},
      {TP::min(), Duration(INT64_MIN), TP::min()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AddSaturating(c.from, c.d), c.want) << c.d.Nanoseconds();
  }
}

TEST(ContextTest, ValuesByKeyIdentity) {
  Context ctx = WithValue(Background(), kNameKey, std::string("outer"));
  ctx = WithValue(ctx, kOtherNameKey, std::string("other"));
  ctx = WithValue(ctx, kCountKey, 3);
  auto [cancellable, cancel] = WithCancel(ctx);
  // Hides "outer" for inner only. Nodes are immutable, so cancellable goes on seeing the older
  // value.
  Context inner = WithValue(cancellable, kNameKey, std::string("inner"));

  ASSERT_NE(inner.Value(kNameKey), nullptr);
  EXPECT_EQ(*inner.Value(kNameKey), "inner");
  EXPECT_EQ(*cancellable.Value(kNameKey), "outer");
  EXPECT_EQ(*inner.Value(kOtherNameKey), "other");
  EXPECT_EQ(*inner.Value(kCountKey), 3);
  EXPECT_EQ(Background().Value(kNameKey), nullptr);
  // Shares its value type with stored keys but was never used to store anything, so the lookup
  // must give null.
  const ContextKey<std::string> unused;
  EXPECT_EQ(inner.Value(unused), nullptr);
}

TEST(ContextTest, WithoutCancelKeepsValuesButNeverEnds) {
  auto [parent, cancel] = WithTimeout(Background(), kHour);
  Context valued = WithValue(parent, kNameKey, std::string("v"));
  Context detached = WithoutCancel(valued);
  cancel();
  EXPECT_TRUE(valued.IsDone());
  EXPECT_FALSE(detached.IsDone());
  EXPECT_FALSE(detached.Err());
  EXPECT_FALSE(detached.Deadline().has_value());
  EXPECT_EQ(*detached.Value(kNameKey), "v");
  // With no parent state to attach to, the child starts out running although the original context
  // has been cancelled.
  auto [child, cancel_child] = WithCancel(detached);
  EXPECT_FALSE(child.IsDone());
}

TEST(ContextTest, WaitWakesOnCancelFromAnotherThread) {
  auto [ctx, cancel] = WithCancel(Background());
  auto waiter = std::async(std::launch::async, [c = ctx] {
    c.Wait();
    return c.Err();
  });
  // Gives the waiter time to block. The test holds even if it has not, because Wait returns at
  // once on an ended context.
  std::this_thread::sleep_for(1ms);
  cancel();
  EXPECT_TRUE(waiter.get() == Canceled);
  // The context has already ended, so this must return immediately rather than after an hour.
  EXPECT_TRUE(ctx.WaitFor(kHour));
}

TEST(ContextTest, OnDoneRunsOnceWhenEnded) {
  auto [ctx, cancel] = WithCancel(Background());
  int runs = 0;
  DoneRegistration reg = ctx.OnDone([&] { ++runs; });
  EXPECT_EQ(runs, 0);
  cancel();
  cancel();
  EXPECT_EQ(runs, 1);
  // The callback has already run, so there was nothing left to prevent.
  EXPECT_FALSE(reg.Stop());

  int late_runs = 0;
  DoneRegistration late = ctx.OnDone([&] { ++late_runs; });
  EXPECT_EQ(late_runs, 1) << "an ended context runs the callback at once";
}

TEST(ContextTest, StoppedOrDroppedCallbackNeverRuns) {
  auto [ctx, cancel] = WithCancel(Background());
  bool stopped_ran = false;
  bool dropped_ran = false;
  bool moved_over_ran = false;
  DoneRegistration stopped = ctx.OnDone([&] { stopped_ran = true; });
  EXPECT_TRUE(stopped.Stop());
  // The first Stop gave up the registration, so a second one has nothing to remove.
  EXPECT_FALSE(stopped.Stop());
  {
    DoneRegistration dropped = ctx.OnDone([&] { dropped_ran = true; });
  }
  DoneRegistration target = ctx.OnDone([&] { moved_over_ran = true; });
  // Assigning over target must unregister its earlier callback before taking the new one.
  target = ctx.OnDone([] {});
  cancel();
  EXPECT_FALSE(stopped_ran);
  EXPECT_FALSE(dropped_ran);
  EXPECT_FALSE(moved_over_ran);
}

TEST(ContextTest, CallbackMayStopItselfAndOthers) {
  auto [ctx, cancel] = WithCancel(Background());
  // Both handles are declared before the callbacks that capture them by reference, and are filled
  // in before cancel() runs anything.
  DoneRegistration self;
  DoneRegistration other;
  bool other_ran = false;
  // Callbacks run in registration order, so the first one can still stop
  // the second.
  self = ctx.OnDone([&] {
    // Stopping itself must return false instead of waiting for its own end, which would deadlock.
    EXPECT_FALSE(self.Stop());
    EXPECT_TRUE(other.Stop());
  });
  other = ctx.OnDone([&] { other_ran = true; });
  cancel();
  EXPECT_FALSE(other_ran);
}

TEST(ContextTest, StopWaitsForCallbackRunningElsewhere) {
  auto [ctx, cancel] = WithCancel(Background());
  std::promise<void> entered;
  std::promise<void> release;
  std::atomic<bool> finished{false};
  DoneRegistration reg = ctx.OnDone([&] {
    entered.set_value();
    release.get_future().wait();
    finished = true;
  });
  std::thread canceller([c = cancel] { c(); });
  // From here on the callback is known to be running on the other thread, so Stop can no longer
  // prevent it and has to wait.
  entered.get_future().wait();
  auto stopper = std::async(std::launch::async, [&] { return reg.Stop(); });
  EXPECT_EQ(stopper.wait_for(5ms), std::future_status::timeout);
  release.set_value();
  EXPECT_FALSE(stopper.get());
  // The callback sets this as its last step, so it shows that Stop did not return early.
  EXPECT_TRUE(finished);
  canceller.join();
}

TEST(ContextTest, ChildOutlivingItsHandlesLeavesParentUsable) {
  auto [parent, cancel] = WithCancel(Background());
  for (int i = 0; i < 100; ++i) {
    auto [child, cancel_child] = WithTimeout(parent, kHour);
    // Half of the children are cancelled and the other half just dropped. Both ways must withdraw
    // the child from its parent, whose own callback has to run afterwards.
    if (i % 2 == 0) cancel_child();
  }
  bool ran = false;
  DoneRegistration reg = parent.OnDone([&] { ran = true; });
  cancel();
  EXPECT_TRUE(ran);
}

TEST(ContextTest, ConcurrentCancelAndDerive) {
  auto [root, cancel_root] = WithCancel(Background());
  std::atomic<int> callbacks{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, r = root] {
      for (int i = 0; i < 200; ++i) {
        auto [child, cancel_child] = WithCancel(r);
        // Declared after the child, so it is destroyed first on each pass, possibly while the
        // root's canceller is running the callback.
        DoneRegistration reg = child.OnDone([&] { ++callbacks; });
        if (i % 3 == 0) cancel_child();
      }
    });
  }
  std::thread canceller([c = cancel_root] {
    // The short delay aims the cancel at the middle of the loops, so that children may be derived
    // before, during and after the root's end.
    std::this_thread::sleep_for(1ms);
    c();
  });
  for (auto& t : threads) t.join();
  canceller.join();
  EXPECT_TRUE(root.Err() == Canceled);
  // Whatever the interleaving was, a child derived now must start out ended.
  auto [late, cancel_late] = WithCancel(root);
  EXPECT_TRUE(late.IsDone());
}

}  // namespace
}  // namespace norq::base
