/*
 * Checks slot counting, grant order and cancellation on a single thread. Callbacks run inside
 * Acquire or Release, so plain local variables can record them.
 */
#include "quobe/concurrency_limit.h"

#include <gtest/gtest.h>

#include <vector>

namespace norq::quobe {
namespace {

TEST(ConcurrencyLimit, GrantsReleasedSlotsToWaitersInOrder) {
  ConcurrencyLimit limit(2);
  EXPECT_TRUE(limit.TryAcquire());
  EXPECT_TRUE(limit.TryAcquire());
  EXPECT_FALSE(limit.TryAcquire());

  // Both slots are taken, so these two callbacks have to wait.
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
  // No waiter is left, so this slot goes back to the pool.
  limit.Release();
  EXPECT_EQ(limit.FreeSlots(), 1u);
}

// The callback has already run when Acquire returns.
TEST(ConcurrencyLimit, AcquireWithAFreeSlotGrantsAtOnce) {
  ConcurrencyLimit limit(1);
  bool granted = false;
  limit.Acquire([&] { granted = true; });
  EXPECT_TRUE(granted);
  EXPECT_EQ(limit.FreeSlots(), 0u);
}

// The second Cancel finds nothing to remove, and the released slot passes to the next waiter.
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
  // The grant came first, so cancelling fails and the slot stays taken.
  EXPECT_FALSE(limit.Cancel(t));
  EXPECT_EQ(limit.FreeSlots(), 0u);
}

}  // namespace
}  // namespace norq::quobe
