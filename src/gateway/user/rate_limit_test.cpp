/*
 * Pins down how limits behave at their edges: durations that don't divide evenly, negative zero,
 * NaN, and whether a copy shares its smoothing record or owns it. Each test builds its own values.
 * The last two go through Policy, whose APILimit method hands out a shared smoothing record where
 * Clone makes a new one.
 */
#include "gateway/user/rate_limit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gateway/user/policy.h"

namespace norq::gateway::user {
namespace {

using apidef::RateLimitSmoothing;
using reflect::Ptr;

TEST(RateLimitTest, Duration) {
  struct Case {
    double rate, per;
    int64_t want;
  } cases[] = {
      {3, 1, 333333333},    {0, 1, 0},          {3, -1, 0}, {-2, 1, 0},
      {10, 60, 6000000000}, {3, 0.1, 33333333},
  };
  // Results are cut to whole nanoseconds, not rounded: 1e9 * 1 / 3 gives 333333333. Ten requests
  // per 60 seconds cost 6000000000 each. A zero or negative rate or period gives 0.
  for (const Case& c : cases) {
    RateLimit r;
    r.Rate = c.rate;
    r.Per = c.per;
    EXPECT_EQ(r.Duration().Nanoseconds(), c.want) << c.rate << "/" << c.per;
    APILimit l;
    l.RateLimit = r;
    EXPECT_EQ(l.Duration().Nanoseconds(), c.want);
  }
}

TEST(RateLimitTest, IsZeroComparesNumbersAndSeesSmoothing) {
  RateLimit r;
  // Negative zero equals 0 in a numeric comparison though its bits differ, so the limit still
  // counts as empty.
  r.Rate = std::copysign(0.0, -1.0);
  EXPECT_TRUE(r.IsZero());
  r.Smoothing = Ptr<RateLimitSmoothing>::Make();  // even a disabled one
  EXPECT_FALSE(r.IsZero());
  RateLimit nan;
  // NaN is unequal to 0, so a limit holding it is not empty.
  nan.Per = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(nan.IsZero());
}

TEST(APILimitTest, IsZeroIgnoresSmoothingButNotSetBy) {
  APILimit l;
  l.RateLimit.Smoothing = Ptr<RateLimitSmoothing>::Make(RateLimitSmoothing{true, 1, 1, 1, 1});
  l.ThrottleInterval = std::copysign(0.0, -1.0);
  EXPECT_TRUE(l.IsZero());
  EXPECT_TRUE(l.IsEmpty());
  // SetBy is never written out, yet it alone makes the limit non-empty.
  l.SetBy = "policy";
  EXPECT_FALSE(l.IsZero());
  APILimit quota;
  quota.QuotaRemaining = 1;
  EXPECT_FALSE(quota.IsZero());
}

TEST(APILimitTest, CloneCopiesSmoothingIntoANewRecord) {
  APILimit l;
  l.RateLimit.Rate = 5;
  l.QuotaRenews = 9;
  l.SetBy = "key";
  l.RateLimit.Smoothing = Ptr<RateLimitSmoothing>::Make(RateLimitSmoothing{true, 10, 0.5, 2, 3});
  APILimit c = l.Clone();
  ASSERT_TRUE(c.RateLimit.Smoothing);
  EXPECT_NE(c.RateLimit.Smoothing.get(), l.RateLimit.Smoothing.get());
  // Writing through the copy shows that the two records are separate: the source keeps its
  // threshold of 10.
  c.RateLimit.Smoothing->Threshold = 99;
  EXPECT_EQ(l.RateLimit.Smoothing->Threshold, 10);
  EXPECT_EQ(c.RateLimit.Rate, 5);
  EXPECT_EQ(c.QuotaRenews, 9);
  EXPECT_EQ(c.SetBy, "key");
  // With no smoothing record there is nothing to copy, and the clone's pointer stays null.
  EXPECT_FALSE(APILimit{}.Clone().RateLimit.Smoothing);
}

TEST(PolicyTest, APILimitSharesSmoothingAndLeavesCountersEmpty) {
  Policy p;
  p.Rate = 10;
  p.Per = 2;
  p.ThrottleInterval = 1.5;
  p.ThrottleRetryLimit = 3;
  p.MaxQueryDepth = 4;
  p.QuotaMax = 100;
  p.QuotaRenewalRate = 60;
  p.Smoothing = Ptr<RateLimitSmoothing>::Make();
  APILimit l = p.APILimit();
  EXPECT_EQ(l.RateLimit.Smoothing, p.Smoothing);  // the same record
  EXPECT_EQ(l.RateLimit.Rate, 10);
  EXPECT_EQ(l.RateLimit.Per, 2);
  EXPECT_EQ(l.ThrottleInterval, 1.5);
  EXPECT_EQ(l.ThrottleRetryLimit, 3);
  EXPECT_EQ(l.MaxQueryDepth, 4);
  EXPECT_EQ(l.QuotaMax, 100);
  EXPECT_EQ(l.QuotaRenewalRate, 60);
  // The policy sets the quota's size and renewal rate only, so the two running counters stay at 0.
  EXPECT_EQ(l.QuotaRenews, 0);
  EXPECT_EQ(l.QuotaRemaining, 0);
  EXPECT_EQ(l.SetBy, "");
}

TEST(PolicyPartitionsTest, EnabledIgnoresPerAPI) {
  // The fifth flag alone does not enable partitions, while the third or the fourth on its own
  // does.
  EXPECT_FALSE((PolicyPartitions{false, false, false, false, true}.Enabled()));
  EXPECT_TRUE((PolicyPartitions{false, false, true, false, false}.Enabled()));
  EXPECT_TRUE((PolicyPartitions{false, false, false, true, false}.Enabled()));
}

}  // namespace
}  // namespace norq::gateway::user
