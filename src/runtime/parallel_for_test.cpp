#include "runtime/parallel_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace norq::runtime {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(ParallelFor, CallsTheBodyOnceForEveryIndex) {
  Scheduler s(4);
  struct Case {
    std::size_t n, limit;
  };
  for (const Case& c :
       {Case{0, 4}, Case{1, 4}, Case{5, 0}, Case{5, 1}, Case{3, 16}, Case{500, 4}}) {
    std::vector<std::atomic<int>> calls(c.n);
    ParallelFor(s, c.n, c.limit, [&](std::size_t i) { ++calls[i]; });
    for (std::size_t i = 0; i < c.n; ++i) {
      EXPECT_EQ(calls[i].load(), 1) << "n=" << c.n << " limit=" << c.limit << " index " << i;
    }
  }
}

TEST(ParallelFor, HelpersRunBesideTheCaller) {
  Scheduler s(4);
  // Each body waits (a bounded time) until another one runs beside it: a
  // range run on one thread alone never sees two at once.
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  ParallelFor(s, 8, 4, [&](std::size_t) {
    ++running;
    const auto until = Clock::now() + 5s;
    while (Clock::now() < until && !overlapped) {
      if (running.load() > 1) overlapped = true;
      std::this_thread::yield();
    }
    --running;
  });
  EXPECT_TRUE(overlapped);
}

TEST(ParallelFor, RethrowsTheLowestFailedIndexAfterEveryCall) {
  Scheduler s(4);
  std::atomic<int> calls{0};
  try {
    ParallelFor(s, 64, 4, [&](std::size_t i) {
      ++calls;
      if (i == 41 || i == 7 || i == 63) throw std::runtime_error(std::to_string(i));
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "7");
  }
  EXPECT_EQ(calls.load(), 64);
}

// The caller is a task of a scheduler whose processors are all busy with
// callers like it: each must finish its range without waiting for helpers
// queued behind it, within a deadline.
TEST(ParallelFor, StressCallersOnTheirOwnSchedulerEachWithinItsDeadline) {
  for (std::size_t procs : {1, 2}) {
    Scheduler s(procs);
    constexpr int kCallers = 64;
    std::vector<std::promise<bool>> done(kCallers);
    std::vector<Scheduler::Task> tasks;
    for (int c = 0; c < kCallers; ++c) {
      tasks.push_back([&s, &done, c] {
        const std::size_t n = 1 + c % 9;
        std::vector<int> calls(n, 0);
        std::mutex mu;
        ParallelFor(s, n, 4, [&](std::size_t i) {
          std::lock_guard lock(mu);
          ++calls[i];
        });
        bool once = true;
        for (int k : calls) once = once && k == 1;
        done[c].set_value(once);
      });
    }
    s.Submit(s.Next(), tasks);
    for (int c = 0; c < kCallers; ++c) {
      auto f = done[c].get_future();
      ASSERT_EQ(f.wait_for(10s), std::future_status::ready) << "caller " << c << " procs " << procs;
      EXPECT_TRUE(f.get()) << "caller " << c;
    }
  }
}

}  // namespace
}  // namespace norq::runtime
