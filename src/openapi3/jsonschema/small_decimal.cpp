/*
 * Reads JSON numbers and native numeric values into a sign, a 64-bit mantissa and a power of ten,
 * then compares and divides them in integer arithmetic. Parse and Of both finish with Normalize,
 * and Compare and IsMultipleOf depend on that form: they reason from digit counts and from the
 * absence of trailing zeros.
 */
#include "openapi3/jsonschema/small_decimal.h"

#include <charconv>
#include <cmath>
#include <string>

namespace norq::openapi3::jsonschema {

namespace {

__extension__ typedef unsigned __int128 Uint128;

// Every 19-digit number fits in a uint64_t; some 20-digit ones don't.
constexpr int kMaxDigits = 19;
constexpr int32_t kMaxExponent = 1000;

Uint128 Pow10(int n) {
  Uint128 p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

int DigitCount(uint64_t v) {
  int n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

void Normalize(SmallDecimal* d) {
  // Zero needs its own exit, as the loop below would never end for it. It also turns -0 into plain
  // 0.
  if (d->mantissa == 0) {
    d->negative = false;
    d->exponent = 0;
    return;
  }
  while (d->mantissa % 10 == 0) {
    d->mantissa /= 10;
    ++d->exponent;
  }
}

}  // namespace

bool SmallDecimal::Parse(std::string_view s, SmallDecimal* out) {
  SmallDecimal d;
  size_t i = 0;
  if (i < s.size() && s[i] == '-') {
    d.negative = true;
    ++i;
  }
  size_t int_start = i;
  // value = mantissa * 10^zeros * 10^exp; zeros after the last non-zero
  // digit wait in "zeros" so that trailing ones never count as digits.
  int digits = 0, zeros = 0;
  int32_t exp = 0;
  // Takes one digit. For "1.050" the 1 is stored, the first 0 waits, the 5 brings it in for a
  // mantissa of 105, and the last 0 waits for good. exp is then -3, and adding the one waiting
  // zero gives 105 * 10^-2.
  auto digit = [&](char c, bool fraction) {
    if (fraction) --exp;
    if (c == '0') {
      // Leading zeros are not significant, so they aren't counted.
      if (digits > 0) ++zeros;
      return true;
    }
    if (digits + zeros + 1 > kMaxDigits) return false;
    for (int k = 0; k <= zeros; ++k) d.mantissa *= 10;
    d.mantissa += static_cast<uint64_t>(c - '0');
    digits += zeros + 1;
    zeros = 0;
    return true;
  };
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (!digit(s[i], false)) return false;
    ++i;
  }
  // JSON wants at least one integer digit and no leading zero: "0.5" passes, "01" and ".5" don't.
  if (i == int_start || (i - int_start > 1 && s[int_start] == '0')) return false;
  if (i < s.size() && s[i] == '.') {
    size_t frac_start = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (!digit(s[i], true)) return false;
      ++i;
    }
    if (i == frac_start) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    size_t exp_start = i;
    int32_t e = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      e = e * 10 + (s[i] - '0');
      // Tested at each digit so that e can't overflow.
      if (e > kMaxExponent) return false;
      ++i;
    }
    if (i == exp_start) return false;
    exp += neg ? -e : e;
  }
  exp += zeros;
  if (i != s.size() || exp > kMaxExponent || exp < -kMaxExponent) return false;
  d.exponent = exp;
  Normalize(&d);
  *out = d;
  return true;
}

bool SmallDecimal::Of(const reflect::Dynamic& v, SmallDecimal* out) {
  if (const auto* n = v.As<reflect::Number>()) return Parse(*n, out);
  int64_t i;
  if (const auto* p = v.As<int64_t>()) {
    i = *p;
  } else if (const auto* q = v.As<reflect::GoInt>()) {
    i = *q;
  } else if (const auto* u = v.As<uint64_t>()) {
    out->negative = false;
    out->mantissa = *u;
    out->exponent = 0;
    Normalize(out);
    return true;
  } else if (const auto* f = v.As<double>()) {
    if (!std::isfinite(*f)) return false;
    char buf[64];
    // Writes the shortest text that reads back as the same double, so 0.1 becomes 1 * 10^-1 and
    // not its long binary expansion. Parse may still refuse the text for its length.
    auto res = std::to_chars(buf, buf + sizeof buf, *f);
    return Parse(std::string_view(buf, res.ptr - buf), out);
  } else {
    return false;
  }
  out->negative = i < 0;
  // Negates in unsigned arithmetic, because the lowest int64_t has no positive counterpart: it
  // becomes 2^63 here.
  out->mantissa = i < 0 ? ~static_cast<uint64_t>(i) + 1 : static_cast<uint64_t>(i);
  out->exponent = 0;
  Normalize(out);
  return true;
}

int SmallDecimal::Compare(const SmallDecimal& a, const SmallDecimal& b) {
  bool az = a.mantissa == 0, bz = b.mantissa == 0;
  // Zero is settled first, since its digit count says nothing about its size.
  if (az || bz) {
    if (az && bz) return 0;
    if (az) return b.negative ? 1 : -1;
    return a.negative ? -1 : 1;
  }
  if (a.negative != b.negative) return a.negative ? -1 : 1;
  int sign = a.negative ? -1 : 1;
  // The place of the leading digit: 1.05 is 105 * 10^-2, giving 3 - 2 = 1, and 9.9 is 99 * 10^-1,
  // also 1. That tie is settled by scaling, 105 against 990.
  int32_t ea = a.exponent + DigitCount(a.mantissa), eb = b.exponent + DigitCount(b.mantissa);
  if (ea != eb) return ea < eb ? -sign : sign;
  // Same magnitude: the exponents differ by fewer than 19, so both scale
  // to the smaller one within 128 bits.
  Uint128 x = a.mantissa, y = b.mantissa;
  if (a.exponent > b.exponent) x *= Pow10(a.exponent - b.exponent);
  if (b.exponent > a.exponent) y *= Pow10(b.exponent - a.exponent);
  if (x == y) return 0;
  return x < y ? -sign : sign;
}

std::optional<bool> SmallDecimal::IsMultipleOf(const SmallDecimal& divisor) const {
  if (mantissa == 0) return true;
  // Both without trailing zeros: with this exponent below the divisor's,
  // the quotient keeps a fraction.
  int32_t e = exponent - divisor.exponent;
  if (e < 0) return false;
  // A 64-bit mantissa times 10^19 still fits in 128 bits; larger powers might not.
  if (e > 19) return std::nullopt;
  // For 3 and 0.01, e is 2 and 300 % 1 is 0, so 3 is a multiple.
  return (Uint128(mantissa) * Pow10(e)) % divisor.mantissa == 0;
}

}  // namespace norq::openapi3::jsonschema
