/*
 * Checks the number formatters against golden files, where a row holds the inputs and the expected
 * text. Handwritten cases add bases 1 and 37, just outside the accepted range.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "base/strconv.h"
#include "testdata/golden.h"

namespace norq::base {
namespace {

// FormatFloat over special, boundary and random values, every format and a
// range of precisions, at both bit sizes.
TEST(FormatFloatTest, MatchesGo) {
  const auto cases = golden::Read("format_float.txt");
  // Guards against a truncated golden file, with which the loop would pass having compared almost
  // nothing.
  ASSERT_GT(cases.size(), 1000u);
  for (const auto& c : cases) {
    const uint64_t bits = std::stoull(c[0], nullptr, 16);
    double v;
    // Copying raw bits brings negative zero and NaN through exactly.
    std::memcpy(&v, &bits, sizeof v);
    EXPECT_EQ(FormatFloat(v, c[1][0], std::stoi(c[2]), std::stoi(c[3])), c[4])
        << "bits " << c[0] << " fmt " << c[1] << " prec " << c[2] << " size " << c[3];
  }
}

TEST(FormatIntTest, MatchesGo) {
  for (const auto& c : golden::Read("format_int.txt")) {
    const int64_t v = std::stoll(c[0]);
    const int base = std::stoi(c[1]);
    EXPECT_EQ(FormatInt(v, base), c[2]) << c[0] << " base " << c[1];
    // The same bits read as unsigned, so -1 becomes 18446744073709551615 in base 10.
    EXPECT_EQ(FormatUint(static_cast<uint64_t>(v), base), c[3]) << c[0] << " base " << c[1];
  }
  EXPECT_EQ(Itoa(-45), "-45");
  EXPECT_THROW(FormatInt(1, 1), std::invalid_argument);
  EXPECT_THROW(FormatUint(1, 37), std::invalid_argument);
  EXPECT_EQ(FormatBool(true), "true");
}

}  // namespace
}  // namespace norq::base
