// Decimal: an exact decimal number, digits times a power of ten, for the
// numeric keywords.
//
// Schema bounds and instance numbers are compared as the decimals their
// texts spell, never as doubles, so 9007199254740993 stays above
// 9007199254740992 and 0.0075 is a multiple of 0.0001. A float64 value
// enters as the shortest text that reads back as the same double (what
// encoding/json would print for it).
//
// Thread-safety: a plain value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace norq::openapi3::jsonschema {

class Decimal {
 public:
  // Zero.
  Decimal() = default;

  // Parses a JSON number literal ("-12.5e3"); false when text is not one.
  static bool Parse(std::string_view text, Decimal* out);
  static Decimal FromInt(int64_t v);
  static Decimal FromUint(uint64_t v);
  // False for NaN and infinities.
  static bool FromDouble(double v, Decimal* out);

  bool IsZero() const { return digits_.empty(); }
  bool IsNegative() const { return negative_; }
  bool IsInteger() const { return digits_.empty() || exponent_ >= 0; }

  // The value of a non-negative integer, saturated at the largest uint64;
  // false for negative or fractional numbers.
  bool ToUint64(uint64_t* out) const;

  // -1, 0 or 1 as a is below, equal to or above b.
  static int Compare(const Decimal& a, const Decimal& b);

  // Whether this is an integer multiple of divisor (which must not be
  // zero), computed exactly.
  bool IsMultipleOf(const Decimal& divisor) const;

  // The number in plain or exponent notation, for messages.
  std::string String() const;

 private:
  void Normalize();

  bool negative_ = false;
  // Significant digits without leading or trailing zeros; empty for zero.
  std::string digits_;
  // The value is digits_ times ten to this power.
  int64_t exponent_ = 0;
};

}  // namespace norq::openapi3::jsonschema
