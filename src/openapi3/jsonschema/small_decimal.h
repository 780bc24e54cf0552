// SmallDecimal: the quick form of Decimal for numbers of at most 19
// significant digits and a modest exponent, which is nearly every number a
// request carries. Comparisons and multipleOf run in machine integers
// without allocating; a number or operation outside that range reports so,
// and the caller takes Decimal's exact path instead.
//
// Thread-safety: a plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "reflect/dynamic.h"

namespace norq::openapi3::jsonschema {

struct SmallDecimal {
  bool negative = false;
  // Without trailing zeros; zero is mantissa 0, exponent 0.
  uint64_t mantissa = 0;
  int32_t exponent = 0;

  // Parses a JSON number literal; false when it is malformed or too large
  // for this form.
  static bool Parse(std::string_view text, SmallDecimal* out);
  // Any number value (Number text, integers, finite doubles).
  static bool Of(const reflect::Dynamic& v, SmallDecimal* out);

  // -1, 0 or 1.
  static int Compare(const SmallDecimal& a, const SmallDecimal& b);
  // Whether this is a multiple of divisor (greater than zero); nothing when
  // the operands are too far apart for machine integers.
  std::optional<bool> IsMultipleOf(const SmallDecimal& divisor) const;
};

}  // namespace norq::openapi3::jsonschema
