/*
 * Replays golden tables through Duration's formatter and parser, printing the input when a row
 * fails, and checks conversions with literal values.
 */
#include "base/duration.h"

#include <gtest/gtest.h>

#include "testdata/golden.h"

namespace norq::base {
namespace {

TEST(DurationTest, StringMatchesGo) {
  for (const auto& c : golden::Read("duration_string.txt")) {
    EXPECT_EQ(Duration(std::stoll(c[0])).String(), c[1]) << c[0];
  }
}

// Units, fractions, signs, overflow at both ends and Go's error texts.
TEST(DurationTest, ParseMatchesGo) {
  for (const auto& c : golden::Read("duration_parse.txt")) {
    Duration d;
    Error err = ParseDuration(c[0], &d);
    EXPECT_EQ(err ? err.Message() : "", c[2]) << c[0];
    // Compared for rejected inputs as well, where ParseDuration leaves the zero it stored at the
    // start.
    EXPECT_EQ(d.Nanoseconds(), std::stoll(c[1])) << c[0];
  }
}

TEST(DurationTest, Conversions) {
  EXPECT_EQ(Duration(std::chrono::milliseconds(1500)), 1500 * kMillisecond);
  EXPECT_DOUBLE_EQ((kSecond + 500 * kMillisecond).Seconds(), 1.5);
  EXPECT_EQ((90 * kSecond).Milliseconds(), 90000);
  // A negative value must keep its fraction on the same side of zero.
  EXPECT_DOUBLE_EQ(Duration(-1500000000).Seconds(), -1.5);
}

}  // namespace
}  // namespace norq::base
