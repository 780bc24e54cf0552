#include "openapi3/jsonschema/decimal.h"

#include <charconv>
#include <cmath>

namespace norq::openapi3::jsonschema {

namespace {

// Exponents beyond this are clamped while parsing; any literal that large
// compares as "huge" or "tiny" regardless of its last units.
constexpr int64_t kExponentLimit = int64_t{1} << 52;

// Digit strings as unsigned big integers (most significant digit first).

int CompareDigits(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// a -= b, for a >= b; a may gain leading zeros, which are stripped.
void SubtractDigits(std::string* a, std::string_view b) {
  int borrow = 0;
  size_t ai = a->size(), bi = b.size();
  while (ai > 0) {
    --ai;
    int d = ((*a)[ai] - '0') - borrow - (bi > 0 ? b[--bi] - '0' : 0);
    borrow = d < 0;
    if (d < 0) d += 10;
    (*a)[ai] = static_cast<char>('0' + d);
  }
  size_t nz = a->find_first_not_of('0');
  a->erase(0, nz == std::string::npos ? a->size() : nz);
}

// Whether divisor (no leading zeros, not zero) divides n exactly: schoolbook
// long division that keeps only the remainder.
bool Divides(std::string_view divisor, std::string_view n) {
  std::string rem;
  for (char c : n) {
    if (!rem.empty() || c != '0') rem.push_back(c);
    while (CompareDigits(rem, divisor) >= 0) SubtractDigits(&rem, divisor);
  }
  return rem.empty();
}

// n / small when it divides exactly; false (n unchanged) otherwise.
bool DivideSmall(std::string* n, int small) {
  std::string q;
  int rem = 0;
  for (char c : *n) {
    rem = rem * 10 + (c - '0');
    int d = rem / small;
    rem %= small;
    if (!q.empty() || d != 0) q.push_back(static_cast<char>('0' + d));
  }
  if (rem != 0) return false;
  *n = std::move(q);
  return true;
}

// How often small divides n, counting at most limit times.
int64_t Valuation(std::string n, int small, int64_t limit) {
  int64_t count = 0;
  while (count < limit && !n.empty() && DivideSmall(&n, small)) ++count;
  return count;
}

}  // namespace

bool Decimal::Parse(std::string_view s, Decimal* out) {
  Decimal d;
  size_t i = 0;
  if (i < s.size() && s[i] == '-') {
    d.negative_ = true;
    ++i;
  }
  size_t int_start = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == int_start) return false;
  if (i - int_start > 1 && s[int_start] == '0') return false;
  d.digits_.assign(s.substr(int_start, i - int_start));
  if (i < s.size() && s[i] == '.') {
    size_t frac_start = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == frac_start) return false;
    d.digits_.append(s.substr(frac_start, i - frac_start));
    d.exponent_ = -static_cast<int64_t>(i - frac_start);
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    size_t exp_start = i;
    int64_t e = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (e < kExponentLimit) e = e * 10 + (s[i] - '0');
      ++i;
    }
    if (i == exp_start) return false;
    d.exponent_ += neg ? -e : e;
  }
  if (i != s.size()) return false;
  d.Normalize();
  *out = std::move(d);
  return true;
}

Decimal Decimal::FromInt(int64_t v) {
  Decimal d;
  d.negative_ = v < 0;
  uint64_t mag = v < 0 ? ~static_cast<uint64_t>(v) + 1 : static_cast<uint64_t>(v);
  d.digits_ = std::to_string(mag);
  d.Normalize();
  return d;
}

Decimal Decimal::FromUint(uint64_t v) {
  Decimal d;
  d.digits_ = std::to_string(v);
  d.Normalize();
  return d;
}

bool Decimal::FromDouble(double v, Decimal* out) {
  if (!std::isfinite(v)) return false;
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return Parse(std::string_view(buf, res.ptr - buf), out);
}

void Decimal::Normalize() {
  size_t lead = digits_.find_first_not_of('0');
  if (lead == std::string::npos) {
    digits_.clear();
    exponent_ = 0;
    negative_ = false;
    return;
  }
  digits_.erase(0, lead);
  size_t last = digits_.find_last_not_of('0');
  exponent_ += static_cast<int64_t>(digits_.size() - last - 1);
  digits_.resize(last + 1);
}

bool Decimal::ToUint64(uint64_t* out) const {
  if (negative_ || !IsInteger()) return false;
  if (IsZero()) return *out = 0, true;
  if (static_cast<int64_t>(digits_.size()) + exponent_ > 20) return *out = UINT64_MAX, true;
  std::string text = digits_;
  text.append(static_cast<size_t>(exponent_), '0');
  uint64_t v = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  *out = res.ec == std::errc() ? v : UINT64_MAX;
  return true;
}

int Decimal::Compare(const Decimal& a, const Decimal& b) {
  if (a.negative_ != b.negative_) return a.negative_ ? -1 : 1;
  if (a.IsZero() || b.IsZero()) {
    if (a.IsZero() && b.IsZero()) return 0;
    int mag = a.IsZero() ? -1 : 1;
    return a.negative_ ? -mag : mag;
  }
  int mag;
  int64_t ea = a.exponent_ + static_cast<int64_t>(a.digits_.size());
  int64_t eb = b.exponent_ + static_cast<int64_t>(b.digits_.size());
  if (ea != eb) {
    mag = ea < eb ? -1 : 1;
  } else {
    int c = a.digits_.compare(b.digits_);
    mag = c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return a.negative_ ? -mag : mag;
}

bool Decimal::IsMultipleOf(const Decimal& divisor) const {
  if (IsZero()) return true;
  // this = A * 10^ea and divisor = B * 10^eb, A and B without trailing
  // zeros. The quotient is (A / B) * 10^(ea - eb). With ea < eb, A would
  // need the factor 10^(eb - ea), which a number without trailing zeros
  // lacks. Otherwise B = 2^p * 5^q * C with C prime to ten must divide
  // A * 10^e: C must divide A, and A must bring the powers of two and five
  // that 10^e lacks.
  int64_t e = exponent_ - divisor.exponent_;
  if (e < 0) return false;
  if (digits_.size() <= 18 && divisor.digits_.size() <= 18 && e <= 18) {
    // Small enough for machine integers: A * 10^e < 10^36 < 2^127.
    __extension__ typedef unsigned __int128 Uint128;
    Uint128 a = 0, b = 0;
    for (char ch : digits_) a = a * 10 + static_cast<unsigned>(ch - '0');
    for (char ch : divisor.digits_) b = b * 10 + static_cast<unsigned>(ch - '0');
    for (int64_t k = 0; k < e; ++k) a *= 10;
    return a % b == 0;
  }
  std::string c = divisor.digits_;
  int64_t p = 0, q = 0;
  while (DivideSmall(&c, 2)) ++p;
  while (DivideSmall(&c, 5)) ++q;
  if (c != "1" && !Divides(c, digits_)) return false;
  if (p > e && Valuation(digits_, 2, p - e) < p - e) return false;
  if (q > e && Valuation(digits_, 5, q - e) < q - e) return false;
  return true;
}

std::string Decimal::String() const {
  if (IsZero()) return "0";
  std::string out = negative_ ? "-" : "";
  int64_t point = static_cast<int64_t>(digits_.size()) + exponent_;
  if (exponent_ >= 0 && point <= 21) {
    out += digits_;
    out.append(static_cast<size_t>(exponent_), '0');
  } else if (exponent_ < 0 && point > 0) {
    out += digits_.substr(0, static_cast<size_t>(point));
    out += '.';
    out += digits_.substr(static_cast<size_t>(point));
  } else if (exponent_ < 0 && point > -6) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits_;
  } else {
    out += digits_.substr(0, 1);
    if (digits_.size() > 1) {
      out += '.';
      out += digits_.substr(1);
    }
    out += 'e';
    out += std::to_string(point - 1);
  }
  return out;
}

}  // namespace norq::openapi3::jsonschema
