#include "runtime/freed_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace norq::runtime {
namespace {

using Clock = std::chrono::steady_clock;

// Callers on many threads at once while the allocator frees and reuses
// memory beside them: no caller waits for a release, and none races another
// (ThreadSanitizer).
TEST(ReturnFreedMemorySoon, CallersOnManyThreadsNeverWait) {
  constexpr int kThreads = 8;
  constexpr int kCalls = 200;
  std::vector<Clock::duration> slowest(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &slowest] {
      for (int i = 0; i < kCalls; ++i) {
        std::vector<std::unique_ptr<char[]>> blocks;
        for (int b = 0; b < 256; ++b) blocks.push_back(std::make_unique<char[]>(64 + b));
        blocks.clear();
        const Clock::time_point start = Clock::now();
        ReturnFreedMemorySoon();
        slowest[t] = std::max(slowest[t], Clock::now() - start);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_LT(slowest[t], std::chrono::seconds(1)) << "thread " << t;
  }
}

}  // namespace
}  // namespace norq::runtime
