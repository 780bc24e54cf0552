/*
 * Drives ExponentialBackOff through its public calls and compares the returned waits with exact
 * nanosecond counts. Injected random draws make the jitter predictable, and an injected clock
 * moves elapsed time without sleeping. Each NextBackOff that returns a wait also advances the
 * interval, so the expected values depend on how many calls came before.
 */
#include "base/backoff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace norq::base {
namespace {

using Settings = ExponentialBackOff::Settings;

// The settings that an endless retry uses.
const Settings kForever{kSecond, kSecond * 120, Duration(0), 0.25, 2.0};

struct FakeClock {
  ExponentialBackOff::Clock::time_point now{};
  ExponentialBackOff::NowFunc Func() {
    // Captures this, so the FakeClock must outlive the back-off that holds the function and must
    // not move meanwhile.
    return [this] { return now; };
  }
};

// The largest value a draw from [0, 1) can take.
const double kJustBelowOne = std::nextafter(1.0, 0.0);

TEST(BackOffTest, IntervalsDoubleUpToCeiling) {
  // With the random draw in the middle, each wait is the current interval.
  ExponentialBackOff b(kForever, ExponentialBackOff::Clock::now, [] { return 0.5; });
  // 64 is followed by 120 because 64 ≥ 120 / 2 selects the ceiling.
  const int64_t want_seconds[] = {1, 2, 4, 8, 16, 32, 64, 120, 120, 120};
  for (int64_t want : want_seconds) {
    std::optional<Duration> wait = b.NextBackOff();
    ASSERT_TRUE(wait.has_value());
    EXPECT_EQ(*wait, kSecond * want);
  }
}

TEST(BackOffTest, RandomisedWaitsStayWithinQuarter) {
  struct Case {
    double draw;
    int64_t eighth_wait_ns;
  };
  // At 120 s the spread is 30 s either way. The top draw truncates to 150'000'000'001 ns, which
  // the clamp brings back to 150 s.
  const Case cases[] = {{0.0, 90'000'000'000}, {kJustBelowOne, 150'000'000'000}};
  for (const Case& c : cases) {
    ExponentialBackOff b(kForever, ExponentialBackOff::Clock::now, [&] { return c.draw; });
    for (int i = 1; i < 8; ++i) ASSERT_TRUE(b.NextBackOff().has_value());
    for (int i = 8; i < 20; ++i) EXPECT_EQ(b.NextBackOff()->Nanoseconds(), c.eighth_wait_ns);
  }
  // Uses the built-in engine, seeded from random_device, so only the bounds can be checked.
  ExponentialBackOff real(kForever);
  for (int i = 1; i < 8; ++i) ASSERT_TRUE(real.NextBackOff().has_value());
  for (int i = 8; i < 200; ++i) {
    Duration wait = *real.NextBackOff();
    EXPECT_GE(wait, kSecond * 90);
    EXPECT_LE(wait, kSecond * 150);
  }
}

TEST(BackOffTest, UpperEndOfDrawIsReachable) {
  // I = 2ns, r = 0.5: the range 1..3 ns, each a third of the draws.
  Settings s{Duration(2), Duration(2), Duration(0), 0.5, 1.0};
  struct Case {
    double draw;
    int64_t want;
  };
  // The wait is 1 + 3 · draw, truncated: 0.34 gives 2.02 → 2, and 0.67 gives 3.01 → 3.
  const Case cases[] = {{0.0, 1}, {0.34, 2}, {0.67, 3}, {kJustBelowOne, 3}};
  for (const Case& c : cases) {
    ExponentialBackOff b(s, ExponentialBackOff::Clock::now, [&] { return c.draw; });
    EXPECT_EQ(b.NextBackOff()->Nanoseconds(), c.want) << c.draw;
  }
}

TEST(BackOffTest, GrowthTruncatesAndJumpsToCeiling) {
  // 3ns · 1.5 = 4.5 → 4; 4 ≥ 10/1.5 is false → 6; 6 < 6.67 → 9; 9 ≥ 6.67 → 10.
  Settings s{Duration(3), Duration(10), Duration(0), 0, 1.5};
  ExponentialBackOff b(s);
  std::vector<int64_t> got;
  for (int i = 0; i < 5; ++i) got.push_back(b.NextBackOff()->Nanoseconds());
  EXPECT_EQ(got, (std::vector<int64_t>{3, 4, 6, 9, 10}));
}

TEST(BackOffTest, StopsOnlyAfterElapsedTimeIsExceeded) {
  FakeClock clock;
  Settings s{kSecond, kSecond, kMinute, 0, 2.0};
  ExponentialBackOff b(s, clock.Func());
  clock.now += std::chrono::seconds(60);
  EXPECT_TRUE(b.NextBackOff().has_value()) << "exactly the limit is not beyond it";
  clock.now += std::chrono::nanoseconds(1);
  EXPECT_FALSE(b.NextBackOff().has_value());
  // Restarts the elapsed time at the advanced clock, so waits are handed out again.
  b.Reset();
  EXPECT_EQ(b.NextBackOff(), kSecond);
}

TEST(BackOffTest, NoElapsedLimitNeverStops) {
  FakeClock clock;
  ExponentialBackOff b(kForever, clock.Func());
  clock.now += std::chrono::hours(24 * 365);
  EXPECT_TRUE(b.NextBackOff().has_value());
}

TEST(BackOffTest, HugeIntervalsSaturate) {
  // The first wait, about 0.95 · 2^63, still fits; later ones aim near 1.9 · 2^63 and must
  // saturate, not turn negative.
  Settings s{Duration(INT64_MAX / 2), Duration(INT64_MAX), Duration(0), 0.9, 3.0};
  ExponentialBackOff b(s, ExponentialBackOff::Clock::now, [] { return kJustBelowOne; });
  for (int i = 0; i < 4; ++i) {
    std::optional<Duration> wait = b.NextBackOff();
    ASSERT_TRUE(wait.has_value());
    EXPECT_GT(*wait, Duration(0));
  }
  EXPECT_EQ(b.CurrentInterval(), Duration(INT64_MAX));
}

}  // namespace
}  // namespace norq::base
