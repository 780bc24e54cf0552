#include "quobe/worker_pool.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <latch>
#include <thread>
#include <vector>

#include "base/blocking_region.h"

namespace norq::quobe {
namespace {

using namespace std::chrono_literals;

// Polls cond for up to 5 seconds.
template <class F>
bool Eventually(F cond) {
  for (int i = 0; i < 500; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return cond();
}

TEST(WorkerPool, GrowsOnDemandUpToTheLimitAndQueuesBeyond) {
  WorkerPool pool(3, 10s);
  std::latch started(3);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> done{0};
  for (int i = 0; i < 5; ++i) {
    pool.Submit([&] {
      started.count_down();
      released.wait();
      ++done;
    });
  }
  started.wait();
  EXPECT_EQ(pool.Threads(), 3u);
  EXPECT_EQ(done.load(), 0);
  release.set_value();
  EXPECT_TRUE(Eventually([&] { return done.load() == 5; }));
  EXPECT_EQ(pool.Threads(), 3u);
}

TEST(WorkerPool, ReusesAnIdleThreadInsteadOfMakingOne) {
  WorkerPool pool(8, 10s);
  for (int i = 0; i < 20; ++i) {
    std::promise<void> ran;
    pool.Submit([&] { ran.set_value(); });
    ran.get_future().wait();
    ASSERT_TRUE(Eventually([&] { return pool.IdleThreads() == pool.Threads(); }));
  }
  EXPECT_EQ(pool.Threads(), 1u);
}

TEST(WorkerPool, IdleThreadsRetire) {
  WorkerPool pool(4, 50ms);
  std::latch ran(4);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < 4; ++i) {
    pool.Submit([&] {
      ran.count_down();
      released.wait();
    });
  }
  ran.wait();
  EXPECT_EQ(pool.Threads(), 4u);
  release.set_value();
  EXPECT_TRUE(Eventually([&] { return pool.Threads() == 0; }));
  // A retired pool still takes work.
  std::promise<void> again;
  pool.Submit([&] { again.set_value(); });
  EXPECT_EQ(again.get_future().wait_for(5s), std::future_status::ready);
}

TEST(WorkerPool, ThreadsHaveTheSmallStack) {
  WorkerPool pool(1);
  std::promise<std::size_t> size;
  pool.Submit([&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    std::size_t s = 0;
    pthread_attr_getstacksize(&attr, &s);
    pthread_attr_destroy(&attr);
    size.set_value(s);
  });
  std::size_t got = size.get_future().get();
  EXPECT_GE(got, WorkerPool::kDefaultStackSize);
  EXPECT_LT(got, 2 * WorkerPool::kDefaultStackSize);
}

TEST(WorkerPool, RunAfterWaitsWithoutHoldingAThread) {
  WorkerPool pool(2, 10s);
  auto start = std::chrono::steady_clock::now();
  std::promise<std::chrono::steady_clock::time_point> late, early;
  pool.RunAfter(200ms, [&] { late.set_value(std::chrono::steady_clock::now()); });
  pool.RunAfter(20ms, [&] { early.set_value(std::chrono::steady_clock::now()); });
  // No worker thread is taken by the pending pause.
  EXPECT_EQ(pool.Threads(), 0u);
  auto e = early.get_future().get();
  auto l = late.get_future().get();
  EXPECT_GE(e - start, 20ms);
  EXPECT_GE(l - start, 200ms);
  EXPECT_LT(e, l);
}

TEST(WorkerPool, DestructorWaitsForQueuedTasks) {
  std::atomic<int> done{0};
  {
    WorkerPool pool(1);
    for (int i = 0; i < 10; ++i) {
      pool.Submit([&] {
        std::this_thread::sleep_for(1ms);
        ++done;
      });
    }
  }
  EXPECT_EQ(done.load(), 10);
}

TEST(WorkerPool, BlockedThreadsGetCompanyForTheTasksQueuedBehindThem) {
  // More blocking tasks than any core, and one short task behind them: the
  // stall watcher must add threads until every one of them runs.
  constexpr int kBlocking = 12;
  std::latch started(kBlocking);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Declared after what its tasks use, so that it waits for them first.
  WorkerPool pool(64, 10s);
  for (int i = 0; i < kBlocking; ++i) {
    pool.Submit([&] {
      started.count_down();
      released.wait();
    });
  }
  std::promise<void> short_ran;
  pool.Submit([&] { short_ran.set_value(); });
  EXPECT_EQ(short_ran.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(Eventually([&] { return started.try_wait(); }));
  EXPECT_GE(pool.Threads(), static_cast<std::size_t>(kBlocking + 1));
  release.set_value();
}

TEST(WorkerPool, ShortWaitingTasksDoNotQueueBehindTheCore) {
  // Handlers that each wait a fraction of the stall time on a peer (a
  // Redis round trip) never look blocked to the watcher, yet a queue of
  // them on the core threads alone would drain at the pace of a few waits
  // at a time: their blocking regions must hand the core on.
  constexpr int kTasks = 2000;
  std::atomic<int> done{0};
  std::atomic<std::size_t> most_threads{0};
  WorkerPool pool(8192, 10s);
  std::vector<std::function<void()>> batch;
  for (int i = 0; i < kTasks; ++i) {
    batch.push_back([&] {
      {
        base::BlockingRegion waiting;
        std::this_thread::sleep_for(200us);
      }
      done.fetch_add(1);
    });
  }
  pool.SubmitAll(batch);
  EXPECT_TRUE(Eventually([&] {
    most_threads = std::max(most_threads.load(), pool.Threads());
    return done.load() == kTasks;
  }));
  EXPECT_GT(most_threads.load(), 8u);
}

TEST(WorkerPool, SubmitAllRunsEveryTaskAndLeavesTheBatchEmpty) {
  std::atomic<int> done{0};
  WorkerPool pool(4, 10s);
  std::vector<std::function<void()>> batch;
  for (int i = 0; i < 100; ++i) batch.emplace_back([&] { ++done; });
  pool.SubmitAll(batch);
  EXPECT_TRUE(batch.empty());
  EXPECT_TRUE(Eventually([&] { return done.load() == 100; }));
  EXPECT_LE(pool.Threads(), 4u);
}

}  // namespace
}  // namespace norq::quobe
