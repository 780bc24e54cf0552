#include "analytics/ulvos/sqldb/sql_upsert_lanes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace norq::analytics::ulvos::sqldb {
namespace {

TEST(UpsertLanesTest, OneHolderPerKeyOthersFree) {
  UpsertLanes lanes;
  UpsertLanes::Held a;
  ASSERT_FALSE(lanes.Take(base::Context(), "t/o1", &a));
  // Another key of the same lanes is not held up.
  UpsertLanes::Held b;
  ASSERT_FALSE(lanes.Take(base::Context(), "t/o2", &b));
  EXPECT_EQ(lanes.LanesInUse(), 2u);

  std::promise<void> taken;
  std::thread waiter([&] {
    UpsertLanes::Held again;
    EXPECT_FALSE(lanes.Take(base::Context(), "t/o1", &again));
    taken.set_value();
  });
  auto got = taken.get_future();
  EXPECT_EQ(got.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  a.Release();
  EXPECT_EQ(got.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  waiter.join();
  b.Release();
  EXPECT_EQ(lanes.LanesInUse(), 0u);
}

TEST(UpsertLanesTest, WaiterWhoseContextEndsHoldsNothing) {
  UpsertLanes lanes;
  UpsertLanes::Held holder;
  ASSERT_FALSE(lanes.Take(base::Context(), "k", &holder));
  auto [ctx, cancel] =
      base::WithTimeout(base::Context(), base::Duration(std::chrono::milliseconds(20)));
  UpsertLanes::Held late;
  base::Error err = lanes.Take(ctx, "k", &late);
  EXPECT_TRUE(base::Is(err, base::DeadlineExceeded)) << err.Message();
  // An ended context does not even queue.
  EXPECT_TRUE(base::Is(lanes.Take(ctx, "k", &late), base::DeadlineExceeded));
  holder.Release();
  EXPECT_EQ(lanes.LanesInUse(), 0u);
  // The lane is free again, for a caller whose context has ended too.
  UpsertLanes::Held next;
  EXPECT_FALSE(lanes.Take(ctx, "k", &next));
  cancel();
}

// Many callers on a few keys, many of them with deadlines of a few
// milliseconds: never two holders of one key, every caller either holds
// its lane or gets its context's error, and no lane is left behind.
TEST(UpsertLanesTest, StressWithShortDeadlines) {
  UpsertLanes lanes;
  constexpr int kKeys = 3, kThreads = 12, kRounds = 200;
  std::atomic<int> inside[kKeys] = {};
  std::atomic<int> overlaps{0}, held{0}, ended{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(t);
      for (int i = 0; i < kRounds; ++i) {
        const int k = int(rng() % kKeys);
        auto [ctx, cancel] = base::WithTimeout(
            base::Context(), base::Duration(std::chrono::microseconds(200 + rng() % 3000)));
        UpsertLanes::Held lane;
        base::Error err = lanes.Take(rng() % 4 == 0 ? base::Context() : ctx,
                                     "table" + std::string(1, '\0') + std::to_string(k), &lane);
        if (err) {
          if (!base::Is(err, base::DeadlineExceeded)) ADD_FAILURE() << err.Message();
          ++ended;
          continue;
        }
        ++held;
        if (inside[k].fetch_add(1) != 0) ++overlaps;
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 300));
        inside[k].fetch_sub(1);
        cancel();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(held.load() + ended.load(), kThreads * kRounds);
  EXPECT_GT(held.load(), 0);
  EXPECT_EQ(lanes.LanesInUse(), 0u);
}

}  // namespace
}  // namespace norq::analytics::ulvos::sqldb
