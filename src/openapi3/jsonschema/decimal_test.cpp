/*
 * Checks exact decimal arithmetic through tables of literals with known answers. Each text goes
 * through D into a Decimal, and the result of the operation is compared with the table. The
 * multiple and comparison tables are also run through SmallDecimal wherever it accepts both texts,
 * so the two forms are held to the same answers.
 */
#include "openapi3/jsonschema/decimal.h"

#include <gtest/gtest.h>

#include <optional>

#include "openapi3/jsonschema/small_decimal.h"

namespace norq::openapi3::jsonschema {
namespace {

// A text that does not parse records a failure but does not stop the test. Parse writes its output
// only on success, so the caller then gets zero.
Decimal D(const char* text) {
  Decimal d;
  EXPECT_TRUE(Decimal::Parse(text, &d)) << text;
  return d;
}

// Divisors far above and far below one, where a comparison of rounded
// doubles answers wrongly.
TEST(DecimalTest, MultipleOfIsExact) {
  struct Case {
    const char* value;
    const char* divisor;
    bool multiple;
  };
  // For 200 / 8 the value is stored as 2 times 10^2, and 2 * 100 % 8 is 0; for 100 / 8 the
  // remainder is 4. The 1e1000000 rows have too large a power of ten for the machine-integer
  // branch: 1024 is 2^10, and the power of ten supplies those twos, while nothing supplies a 7.
  const Case cases[] = {
      {"0.0075", "0.0001", true},
      {"0.00751", "0.0001", false},
      {"0.3", "0.1", true},
      {"19.99", "0.01", true},
      {"1e-7", "1e-8", true},
      {"1e-8", "1e-7", false},
      {"0.000000000001", "0.0000000000001", true},
      {"0.00000000000011", "0.0000000000001", false},
      {"1e308", "1e-308", true},
      {"1e308", "0.123456789", false},
      {"123456789012345678901234567890", "3", true},
      {"123456789012345678901234567891", "3", false},
      {"98765432109876543210", "12345678901234567890", false},
      {"24691357802469135780", "12345678901234567890", true},
      {"7e1000000", "7", true},
      {"1e1000000", "7", false},
      {"1e1000000", "1024", true},
      {"100", "8", false},
      {"200", "8", true},
      {"12", "0.5", true},
      {"-4.5", "1.5", true},
      {"0", "0.7", true},
      {"1", "0.3", false},
      {"1.0", "1", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(D(c.value).IsMultipleOf(D(c.divisor)), c.multiple) << c.value << " / " << c.divisor;
    // The quick form answers the same, or leaves the case to the exact one.
    SmallDecimal v, d;
    if (SmallDecimal::Parse(c.value, &v) && SmallDecimal::Parse(c.divisor, &d)) {
      std::optional<bool> quick = v.IsMultipleOf(d);
      if (quick) {
        EXPECT_EQ(*quick, c.multiple) << "quick " << c.value << " / " << c.divisor;
      }
    }
  }
}

TEST(DecimalTest, Compare) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  // "12" and "123e-1" both have two digits before the point, so the digit strings decide and the
  // shorter prefix is lower. "-0" equals "0" because normalizing drops the sign of zero.
  const Case cases[] = {
      {"9007199254740993", "9007199254740992", 1},
      {"1", "1.0", 0},
      {"1e2", "100", 0},
      {"-0", "0", 0},
      {"0.1", "0.09999999999999999999", 1},
      {"-1", "0", -1},
      {"-2", "-10", 1},
      {"1e-400", "0", 1},
      {"12", "123e-1", -1},
      {"123456789012345678", "123456789012345679e0", -1},
      {"0.5", "5e-1", 0},
      {"-0.001", "-1e-2", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decimal::Compare(D(c.a), D(c.b)), c.want) << c.a << " vs " << c.b;
    SmallDecimal a, b;
    if (SmallDecimal::Parse(c.a, &a) && SmallDecimal::Parse(c.b, &b)) {
      EXPECT_EQ(SmallDecimal::Compare(a, b), c.want) << "quick " << c.a << " vs " << c.b;
    }
  }
}

TEST(DecimalTest, QuickFormRange) {
  SmallDecimal s;
  EXPECT_TRUE(SmallDecimal::Parse("9999999999999999999", &s));
  EXPECT_FALSE(SmallDecimal::Parse("99999999999999999999", &s));
  EXPECT_TRUE(SmallDecimal::Parse("1.50000000000000000000000", &s));
  EXPECT_EQ(s.mantissa, 15u);
  EXPECT_FALSE(SmallDecimal::Parse("1e5000", &s));
  EXPECT_FALSE(SmallDecimal::Parse("01", &s));
  SmallDecimal a, b;
  // ASSERT, not EXPECT, because the next check is meaningless unless both operands were filled in.
  ASSERT_TRUE(SmallDecimal::Parse("1e30", &a) && SmallDecimal::Parse("7", &b));
  EXPECT_FALSE(a.IsMultipleOf(b).has_value());
}

TEST(DecimalTest, ParseAndText) {
  for (const char* bad : {"", "-", "01", "1.", ".5", "1e", "1e+", "0x10", "1 ", "+1"}) {
    Decimal d;
    EXPECT_FALSE(Decimal::Parse(bad, &d)) << bad;
  }
  EXPECT_EQ(D("1.50").String(), "1.5");
  EXPECT_EQ(D("-120e-1").String(), "-12");
  EXPECT_EQ(D("0.0001").String(), "0.0001");
  EXPECT_EQ(D("1e300").String(), "1e300");
  EXPECT_TRUE(D("2.0").IsInteger());
  EXPECT_FALSE(D("2.5").IsInteger());
  uint64_t u;
  // 1e30 is an integer but needs 31 digits, so the call succeeds with the saturated value.
  EXPECT_TRUE(D("1e30").ToUint64(&u));
  EXPECT_EQ(u, UINT64_MAX);
  EXPECT_FALSE(D("-1").ToUint64(&u));
}

}  // namespace
}  // namespace norq::openapi3::jsonschema
