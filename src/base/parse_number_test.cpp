#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/strconv.h"
#include "testdata/golden.h"

namespace norq::base {
namespace {

std::string Text(const Error& err) { return err ? err.Message() : ""; }

// ParseInt and ParseUint over inputs × bases × bit sizes, values and error
// texts (including the clamped value Go returns with a range error).
TEST(ParseIntTest, MatchesGo) {
  for (const auto& c : golden::Read("parse_int.txt")) {
    const int base = std::stoi(c[1]), bits = std::stoi(c[2]);
    SCOPED_TRACE(c[0] + " base " + c[1] + " bits " + c[2]);
    int64_t iv;
    Error ierr = ParseInt(c[0], base, bits, &iv);
    EXPECT_EQ(Text(ierr), c[4]);
    EXPECT_EQ(std::to_string(iv), c[3]);
    uint64_t uv;
    Error uerr = ParseUint(c[0], base, bits, &uv);
    EXPECT_EQ(Text(uerr), c[6]);
    EXPECT_EQ(std::to_string(uv), c[5]);
  }
}

TEST(ParseIntTest, ErrorsAreNumErrors) {
  int64_t v;
  Error err = ParseInt("99999999999999999999", 10, 64, &v);
  ASSERT_TRUE(err);
  EXPECT_TRUE(Is(err, ErrRange));
  EXPECT_FALSE(Is(err, ErrSyntax));
  const auto* num = As<NumError>(err);
  ASSERT_NE(num, nullptr);
  EXPECT_EQ(num->Func, "ParseInt");
  EXPECT_EQ(num->Num, "99999999999999999999");
  EXPECT_TRUE(Is(ParseInt("x", 10, 64, &v), ErrSyntax));
}

TEST(ParseBoolTest, MatchesGo) {
  for (const auto& c : golden::Read("parse_bool.txt")) {
    bool v;
    EXPECT_EQ(Text(ParseBool(c[0], &v)), c[2]) << c[0];
    EXPECT_EQ(v ? "true" : "false", c[1]) << c[0];
  }
}

TEST(AtoiTest, MatchesGo) {
  for (const auto& c : golden::Read("atoi.txt")) {
    int64_t v;
    EXPECT_EQ(Text(Atoi(c[0], &v)), c[2]) << c[0];
    if (c[2].empty()) {
      EXPECT_EQ(std::to_string(v), c[1]) << c[0];
    }
  }
}

// Decimal, hexadecimal and special forms at both sizes; the value is
// compared bit for bit (any NaN matches any NaN).
TEST(ParseFloatTest, MatchesGo) {
  for (const auto& c : golden::Read("parse_float.txt")) {
    SCOPED_TRACE(c[0] + " bits " + c[1]);
    double v;
    Error err = ParseFloat(c[0], std::stoi(c[1]), &v);
    EXPECT_EQ(Text(err), c[3]);
    const uint64_t want_bits = std::stoull(c[2], nullptr, 16);
    double want;
    std::memcpy(&want, &want_bits, sizeof want);
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(v));
    } else {
      uint64_t got_bits;
      std::memcpy(&got_bits, &v, sizeof v);
      EXPECT_EQ(got_bits, want_bits) << v << " want " << want;
    }
  }
}

}  // namespace
}  // namespace norq::base
