#include "quobe/server/concurrency_limit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace norq::quobe::server {
namespace {

TEST(ConcurrencyLimit, GrantsReleasedSlotsToWaitersInOrder) {
  ConcurrencyLimit limit(2);
  EXPECT_TRUE(limit.TryAcquire());
  EXPECT_TRUE(limit.TryAcquire());
  EXPECT_FALSE(limit.TryAcquire());

  std::vector<int> granted;
  limit.Acquire([&] { granted.push_back(1); });
  limit.Acquire([&] { granted.push_back(2); });
  EXPECT_TRUE(granted.empty());

  limit.Release();
  EXPECT_EQ(granted, std::vector<int>{1});
  // The slot went to the waiter, not back to the pool.
  EXPECT_FALSE(limit.TryAcquire());
  limit.Release();
  EXPECT_EQ(granted, (std::vector<int>{1, 2}));
  limit.Release();
  EXPECT_EQ(limit.FreeSlots(), 1u);
}

// A reader takes slots for a whole read at once and gives back what it did
// not use; the slots given back go to waiters first.
TEST(ConcurrencyLimit, BatchesTakeWhatIsFreeAndGiveBackToWaiters) {
  ConcurrencyLimit limit(5);
  EXPECT_EQ(limit.TryAcquireUpTo(3), 3u);
  EXPECT_EQ(limit.TryAcquireUpTo(3), 2u);
  EXPECT_EQ(limit.TryAcquireUpTo(3), 0u);

  int granted = 0;
  for (int i = 0; i < 3; ++i) limit.Acquire([&] { ++granted; });
  limit.Release(4);
  EXPECT_EQ(granted, 3);
  EXPECT_EQ(limit.FreeSlots(), 1u);
  limit.Release(0);
  EXPECT_EQ(limit.FreeSlots(), 1u);
}

TEST(ConcurrencyLimit, AcquireWithAFreeSlotGrantsAtOnce) {
  ConcurrencyLimit limit(1);
  bool granted = false;
  limit.Acquire([&] { granted = true; });
  EXPECT_TRUE(granted);
  EXPECT_EQ(limit.FreeSlots(), 0u);
}

// A lent slot counts as free to takers and as busy to whoever waits for
// every holder's end, until it is reclaimed and given back.
TEST(ConcurrencyLimit, LentSlotIsFreeToTakersButItsHolderStillCounts) {
  ConcurrencyLimit limit(1);
  ASSERT_TRUE(limit.TryAcquire());
  ASSERT_TRUE(limit.TryLend());
  EXPECT_EQ(limit.FreeSlots(), 1u);
  EXPECT_FALSE(limit.AllFree(1));
  ASSERT_TRUE(limit.TryAcquire());  // another request takes it

  auto reclaimed = std::async(std::launch::async, [&] { limit.Reclaim(); });
  EXPECT_EQ(reclaimed.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  limit.Release();
  ASSERT_EQ(reclaimed.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(limit.FreeSlots(), 0u);
  EXPECT_FALSE(limit.AllFree(1));
  limit.Release();
  EXPECT_TRUE(limit.AllFree(1));
}

// Each lent slot lets one more holder in, so lending stops once as many
// are lent as the limit has: the holder that asks then keeps its slot.
TEST(ConcurrencyLimit, LendsNoMoreSlotsThanItHas) {
  ConcurrencyLimit limit(2);
  ASSERT_EQ(limit.TryAcquireUpTo(2), 2u);
  ASSERT_TRUE(limit.TryLend());
  ASSERT_TRUE(limit.TryLend());
  ASSERT_EQ(limit.TryAcquireUpTo(2), 2u);  // two more holders in the lent slots
  EXPECT_FALSE(limit.TryLend());
  EXPECT_EQ(limit.FreeSlots(), 0u) << "the refused holder keeps its slot";

  limit.Release();  // one of the later holders ends
  limit.Reclaim();  // a lent holder goes on in its slot
  EXPECT_TRUE(limit.TryLend()) << "a reclaimed slot makes room to lend again";
}

TEST(ConcurrencyLimit, CancelledWaiterIsSkipped) {
  ConcurrencyLimit limit(1);
  ASSERT_TRUE(limit.TryAcquire());
  bool first = false, second = false;
  uint64_t t1 = limit.Acquire([&] { first = true; });
  limit.Acquire([&] { second = true; });
  EXPECT_TRUE(limit.Cancel(t1));
  EXPECT_FALSE(limit.Cancel(t1));
  limit.Release();
  EXPECT_FALSE(first);
  EXPECT_TRUE(second);
}

TEST(ConcurrencyLimit, CancelAfterGrantReportsTheSlotIsHeld) {
  ConcurrencyLimit limit(1);
  ASSERT_TRUE(limit.TryAcquire());
  uint64_t t = limit.Acquire([] {});
  limit.Release();
  EXPECT_FALSE(limit.Cancel(t));
  EXPECT_EQ(limit.FreeSlots(), 0u);
}

// Takers that find no slot wait through Acquire while others release on
// their own threads: a grant lost between the lock-free release and a new
// waiter would leave a taker waiting for ever.
TEST(ConcurrencyLimit, NoGrantIsLostUnderContention) {
  constexpr int kSlots = 2;
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  ConcurrencyLimit limit(kSlots);
  std::atomic<int> holding{0};
  std::atomic<int> most{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        if (!limit.TryAcquire()) {
          std::promise<void> granted;
          limit.Acquire([&] { granted.set_value(); });
          ASSERT_EQ(granted.get_future().wait_for(std::chrono::seconds(10)),
                    std::future_status::ready);
        }
        int now = ++holding;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        --holding;
        limit.Release();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_LE(most.load(), kSlots);
  EXPECT_EQ(limit.FreeSlots(), static_cast<std::size_t>(kSlots));
}

}  // namespace
}  // namespace norq::quobe::server
