#include "encoding/json/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace norq::encoding::json {

// The shortest round-trip digits come from to_chars in scientific form;
// the plain form is then laid out from them, because to_chars' own fixed
// form prints a large float's exact binary value ("100000002004087734272")
// where Go pads the shortest digits with zeros ("100000000000000000000").
bool AppendFloat(std::string& out, double f, int bits) {
  if (std::isnan(f) || std::isinf(f)) return false;
  double abs = std::fabs(f);
  bool exp = false;
  if (abs != 0) {
    if (bits == 64) {
      exp = abs < 1e-6 || abs >= 1e21;
    } else {
      auto a32 = float(abs);
      exp = a32 < 1e-6f || a32 >= 1e21f;
    }
  }
  char buf[64];
  std::to_chars_result r =
      bits == 32 ? std::to_chars(buf, buf + sizeof buf, float(f), std::chars_format::scientific)
                 : std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  size_t n = size_t(r.ptr - buf);
  if (exp) {
    if (n >= 4 && buf[n - 4] == 'e' && buf[n - 3] == '-' && buf[n - 2] == '0') {
      // Go cleans up e-09 to e-9.
      buf[n - 2] = buf[n - 1];
      --n;
    }
    out.append(buf, n);
    return true;
  }
  // buf is [-]d[.ddd]e±XX.
  std::string_view s(buf, n);
  size_t e = s.find('e');
  std::string_view mant = s.substr(0, e);
  int exponent = 0;
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + n, exponent);
  if (!mant.empty() && mant[0] == '-') {
    out.push_back('-');
    mant.remove_prefix(1);
  }
  std::string digits;
  for (char c : mant) {
    if (c != '.') digits.push_back(c);
  }
  if (digits == "0") {
    out.push_back('0');
    return true;
  }
  int point = exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(size_t(-point), '0');
    out += digits;
  } else if (size_t(point) >= digits.size()) {
    out += digits;
    out.append(size_t(point) - digits.size(), '0');
  } else {
    out.append(digits, 0, size_t(point));
    out.push_back('.');
    out.append(digits, size_t(point), std::string::npos);
  }
  return true;
}

void AppendInt(std::string& out, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, size_t(r.ptr - buf));
}

void AppendUint(std::string& out, uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, size_t(r.ptr - buf));
}

bool ParseInt64(std::string_view s, int64_t* out) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool ParseUint64(std::string_view s, uint64_t* out) {
  // strconv.ParseUint rejects a sign, which from_chars does too.
  auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// from_chars reports underflow and overflow alike; Go rounds an underflow
// to zero quietly and fails only on overflow, so out-of-range input is
// settled again by strtod, which tells them apart.
bool ParseFloat(std::string_view s, int bits, double* out) {
  double d;
  auto r = std::from_chars(s.data(), s.data() + s.size(), d);
  if (r.ptr != s.data() + s.size()) return false;
  if (r.ec == std::errc::result_out_of_range) {
    std::string copy(s);
    d = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(d)) return false;
  } else if (r.ec != std::errc()) {
    return false;
  }
  if (bits == 32) {
    float f;
    auto r32 = std::from_chars(s.data(), s.data() + s.size(), f);
    if (r32.ec == std::errc::result_out_of_range) {
      if (std::fabs(d) > 1) return false;
      f = d < 0 ? -0.0f : 0.0f;
    }
    *out = f;
    return true;
  }
  *out = d;
  return true;
}

bool TruncateToInt64(std::string_view s, int64_t* out) {
  double d;
  if (!ParseFloat(s, 64, &d) || !(d >= -0x1p63 && d < 0x1p63)) return false;
  *out = static_cast<int64_t>(d);
  return true;
}

bool TruncateToUint64(std::string_view s, uint64_t* out) {
  double d;
  if (!ParseFloat(s, 64, &d) || !(d >= 0 && d < 0x1p64)) return false;
  *out = static_cast<uint64_t>(d);
  return true;
}

bool IsValidNumber(std::string_view s) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0, n = s.size();
  if (i < n && s[i] == '-') ++i;
  if (i >= n) return false;
  if (s[i] == '0') {
    ++i;
  } else if (s[i] >= '1' && s[i] <= '9') {
    while (i < n && digit(s[i])) ++i;
  } else {
    return false;
  }
  if (i + 1 < n && s[i] == '.' && digit(s[i + 1])) {
    i += 2;
    while (i < n && digit(s[i])) ++i;
  }
  if (i + 1 < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (s[i] == '+' || s[i] == '-') {
      ++i;
      if (i >= n) return false;
    }
    while (i < n && digit(s[i])) ++i;
  }
  return i == n;
}

}  // namespace norq::encoding::json
