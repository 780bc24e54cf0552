/*
 * Pins the order and exact texts of the smoothing checks through a table, then the handling of
 * absent and disabled records. Each table row is run through both Err and Valid so that they are
 * held to the same verdict.
 */
#include "gateway/apidef/rate_limit_smoothing.h"

#include <gtest/gtest.h>

#include <limits>

namespace norq::gateway::apidef {
namespace {

TEST(RateLimitSmoothingTest, ErrChecksInOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    // Rows list Enabled, Threshold, Trigger, Step, Delay. With {true, 0, 0, 0, 0} everything is
    // invalid, yet only the step is named because it is checked first.
    RateLimitSmoothing s;
    const char* want;  // null: valid
  } cases[] = {
      {{false, 1, 1, 1, 1}, "rate limit smoothing disabled"},
      {{true, 0, 0, 0, 0}, "rate limit smoothing disabled: step invalid"},
      {{true, 1, 1, 0, 0}, "rate limit smoothing disabled: step invalid"},
      {{true, 1, 1, 1, -5}, "rate limit smoothing disabled: delay invalid"},
      {{true, 0, 1, 1, 1}, "rate limit smoothing disabled: threshold invalid"},
      {{true, 1, -0.5, 1, 1}, "rate limit smoothing disabled: trigger invalid"},
      {{true, 1, 0, 1, 1}, "rate limit smoothing disabled: trigger invalid"},
      {{true, 1, nan, 1, 1}, nullptr},
      {{true, 500, 0.5, 10, 30}, nullptr},
  };
  for (const Case& c : cases) {
    base::Error err = Err(&c.s);
    EXPECT_EQ(Valid(&c.s), c.want == nullptr);
    if (c.want == nullptr) {
      EXPECT_FALSE(err) << err.Message();
    } else {
      // Stops the test here if no error came back, before its message is read.
      ASSERT_TRUE(err) << c.want;
      EXPECT_EQ(err.Message(), c.want);
    }
  }
  const RateLimitSmoothing* absent = nullptr;
  ASSERT_TRUE(Err(absent));
  EXPECT_EQ(Err(absent).Message(), "rate limit smoothing disabled");
  EXPECT_FALSE(Valid(absent));
}

TEST(RateLimitSmoothingTest, IsZeroMeansAbsentOrDisabled) {
  // The other settings are nonzero on purpose: Enabled alone decides the result.
  RateLimitSmoothing s{false, 500, 1, 1, 1};
  const RateLimitSmoothing* absent = nullptr;
  const RateLimitSmoothing* present = &s;
  EXPECT_TRUE(IsZero(absent));
  EXPECT_TRUE(IsZero(present));
  s.Enabled = true;
  EXPECT_FALSE(IsZero(present));
}

}  // namespace
}  // namespace norq::gateway::apidef
