#include "runtime/work_feed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace norq::runtime {
namespace {

using namespace std::chrono_literals;

TEST(WorkFeed, RunsEveryPieceOnceWithinItsLimit) {
  Scheduler s(4);
  struct Case {
    std::size_t pieces, limit;
  };
  for (const Case& c : {Case{0, 4}, Case{1, 4}, Case{7, 0}, Case{7, 1}, Case{300, 2}, Case{300, 3},
                        Case{2000, 8}}) {
    std::vector<std::atomic<int>> calls(c.pieces);
    std::atomic<std::size_t> running{0}, most{0};
    {
      WorkFeed feed(s, c.limit);
      for (std::size_t i = 0; i < c.pieces; ++i) {
        feed.Add([&, i] {
          std::size_t now = ++running;
          for (std::size_t seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
          }
          ++calls[i];
          --running;
        });
        // A producer that comes back now and then, as rows arrive, so
        // that the feed's tasks run out of work and end between pieces.
        if (i % 64 == 0) std::this_thread::sleep_for(100us);
      }
      feed.Wait();
    }
    for (std::size_t i = 0; i < c.pieces; ++i) {
      EXPECT_EQ(calls[i].load(), 1) << "pieces=" << c.pieces << " limit=" << c.limit << " #" << i;
    }
    // Tasks up to the limit, and the caller once it waits.
    EXPECT_LE(most.load(), c.limit > 1 ? c.limit + 1 : 1) << "limit=" << c.limit;
  }
}

TEST(WorkFeed, PiecesRunWhileTheProducerGoesOn) {
  Scheduler s(2);
  WorkFeed feed(s, 2);
  std::atomic<bool> ran{false};
  feed.Add([&] { ran = true; });
  auto until = std::chrono::steady_clock::now() + 5s;
  while (!ran && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(ran) << "a piece waited for Wait although a processor was free";
  feed.Wait();
}

// With every thread the scheduler may run busy, the feed's task cannot
// start: Wait runs the pieces itself and waits for no task.
TEST(WorkFeed, WaitDoesNotWaitForATaskThatHasNotStarted) {
  std::atomic<bool> release{false};
  std::atomic<int> spinning{0};
  Scheduler s(1);
  // The second is handed the processor when the first stalls; no third
  // thread is handed one while both run.
  for (int i = 0; i < 2; ++i) {
    std::vector<Scheduler::Task> task{[&] {
      ++spinning;
      while (!release) std::this_thread::yield();
    }};
    s.Submit(s.Next(), task);
  }
  auto until = std::chrono::steady_clock::now() + 5s;
  while (spinning < 2 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(spinning.load(), 2);

  std::vector<std::thread::id> ranOn;
  auto waited = std::async(std::launch::async, [&] {
    WorkFeed feed(s, 2);
    for (int i = 0; i < 3; ++i) feed.Add([&] { ranOn.push_back(std::this_thread::get_id()); });
    feed.Wait();
    return std::this_thread::get_id();
  });
  const bool returned = waited.wait_for(5s) == std::future_status::ready;
  release = true;
  ASSERT_TRUE(returned) << "Wait waited for a task that had not started";
  EXPECT_EQ(ranOn, std::vector<std::thread::id>(3, waited.get()));
}

TEST(WorkFeed, WaitRethrowsTheEarliestFailureAfterEveryPieceRan) {
  Scheduler s(4);
  WorkFeed feed(s, 4);
  std::atomic<int> ran{0};
  for (int i = 0; i < 50; ++i) {
    feed.Add([&, i] {
      ++ran;
      if (i == 20 || i == 30) throw std::runtime_error("piece " + std::to_string(i));
    });
  }
  try {
    feed.Wait();
    ADD_FAILURE() << "no failure rethrown";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "piece 20");
  }
  EXPECT_EQ(ran.load(), 50);
}

TEST(WorkFeed, ManyShortFeedsAtOnceEndWithEveryPieceRun) {
  Scheduler s(4);
  std::vector<std::thread> owners;
  std::atomic<int> total{0};
  for (int t = 0; t < 8; ++t) {
    owners.emplace_back([&] {
      for (int round = 0; round < 200; ++round) {
        WorkFeed feed(s, 3);
        for (int i = 0; i < 5; ++i) feed.Add([&] { ++total; });
        if (round % 2 == 0) feed.Wait();
      }
    });
  }
  for (auto& t : owners) t.join();
  EXPECT_EQ(total.load(), 8 * 200 * 5);
}

}  // namespace
}  // namespace norq::runtime
