/*
 * Exercises the group with real threads: results, cancellation, the limit, and which calls wait
 * for tasks. Several tasks block until their context is cancelled, so a cancellation that never
 * came would show as a hang in Wait and not as a failed check. Short sleeps keep other tasks
 * running long enough for a missing join to be noticed.
 */
#include "base/task_group.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

namespace norq::base {
namespace {

using namespace std::chrono_literals;

TEST(TaskGroupTest, AllSucceed) {
  auto [group, ctx] = TaskGroup::WithContext(Background());
  std::atomic<int> ran{0};
  for (int i = 0; i < 8; ++i) {
    group.Go([&] {
      ++ran;
      return Error();
    });
  }
  EXPECT_FALSE(group.Wait());
  EXPECT_EQ(ran.load(), 8);
  EXPECT_TRUE(ctx.Err() == Canceled) << "Wait releases the context, as Go's does";
}

TEST(TaskGroupTest, FirstFailureCancelsOthersAndIsReturned) {
  auto [group, ctx] = TaskGroup::WithContext(Background());
  Error first = New("first");
  Error later = New("later");
  group.Go([&] { return first; });
  for (int i = 0; i < 3; ++i) {
    // These tasks fail only after the context is cancelled, which here takes an earlier failure,
    // so later can never be recorded first.
    group.Go([&, c = ctx] {
      c.Wait();
      return later;
    });
  }
  EXPECT_TRUE(group.Wait() == first);
  EXPECT_TRUE(ctx.Err() == Canceled);
}

TEST(TaskGroupTest, GroupWithoutContextOnlyRecords) {
  TaskGroup group;
  Error boom = New("boom");
  std::atomic<int> finished{0};
  group.Go([&] { return boom; });
  // Outlasts the failing task: finished is 1 only if Wait stays for the remaining tasks after a
  // failure.
  group.Go([&] {
    std::this_thread::sleep_for(1ms);
    ++finished;
    return Error();
  });
  EXPECT_TRUE(group.Wait() == boom);
  EXPECT_EQ(finished.load(), 1);
}

TEST(TaskGroupTest, ParentCancellationReachesTasks) {
  auto [parent, cancel] = WithCancel(Background());
  auto [group, ctx] = TaskGroup::WithContext(parent);
  group.Go([c = ctx] {
    c.Wait();
    return c.Err();
  });
  cancel();
  EXPECT_TRUE(group.Wait() == Canceled);
}

TEST(TaskGroupTest, LimitBoundsConcurrency) {
  TaskGroup group;
  group.SetLimit(2);
  std::atomic<int> running{0};
  std::atomic<int> peak{0};
  for (int i = 0; i < 10; ++i) {
    group.Go([&] {
      int now = ++running;
      int seen = peak.load();
      // A failed exchange reloads seen. With now at 2 and peak at 1, the task stores 2; if another
      // task got there first, seen becomes 2 and the loop ends.
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(1ms);
      --running;
      return Error();
    });
  }
  EXPECT_FALSE(group.Wait());
  EXPECT_LE(peak.load(), 2);
  // Overlap depends on the scheduler, so only one running task is certain.
  EXPECT_GE(peak.load(), 1);
}

TEST(TaskGroupTest, GoBlocksUntilSlotIsFree) {
  TaskGroup group;
  group.SetLimit(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  group.Go([released] {
    released.wait();
    return Error();
  });
  // Go is called from a helper thread because it blocks while the first task holds the only slot;
  // on the test thread, release would never be set.
  auto second = std::async(std::launch::async, [&] { group.Go([] { return Error(); }); });
  EXPECT_EQ(second.wait_for(5ms), std::future_status::timeout);
  EXPECT_THROW(group.SetLimit(3), std::logic_error);
  release.set_value();
  second.get();
  EXPECT_FALSE(group.Wait());
  // No task is active after Wait, so changing the limit no longer throws.
  group.SetLimit(-1);
}

TEST(TaskGroupTest, TasksStartedByTasksAreAwaited) {
  TaskGroup group;
  std::atomic<bool> inner_done{false};
  group.Go([&] {
    // The inner thread is registered before the outer task ends, so JoinAll finds it after joining
    // the outer one.
    group.Go([&] {
      std::this_thread::sleep_for(2ms);
      inner_done = true;
      return Error();
    });
    return Error();
  });
  EXPECT_FALSE(group.Wait());
  EXPECT_TRUE(inner_done.load());
}

TEST(TaskGroupTest, ExceptionIsRethrownByWaitAndCancels) {
  auto [group, ctx] = TaskGroup::WithContext(Background());
  group.Go([]() -> Error { throw std::runtime_error("task blew up"); });
  // Ends only if the exception cancels the context, just as a returned error does.
  group.Go([c = ctx] {
    c.Wait();
    return Error();
  });
  EXPECT_THROW(group.Wait(), std::runtime_error);
}

TEST(TaskGroupTest, DestructorWaitsForRunningTasks) {
  // Declared outside the group's scope, so the flag outlives the task that writes it.
  std::atomic<bool> done{false};
  {
    TaskGroup group;
    group.Go([&] {
      std::this_thread::sleep_for(2ms);
      done = true;
      return Error();
    });
  }
  EXPECT_TRUE(done.load());
}

}  // namespace
}  // namespace norq::base
