// Go's strconv parsers: the same accepted syntax, clamped results and
// NumError texts as Go 1.19.
#include <charconv>
#include <cmath>
#include <limits>

#include "base/strconv.h"

namespace norq::base {

const Error ErrSyntax = New("invalid syntax");
const Error ErrRange = New("value out of range");

// For Atoi on "x" this gives: strconv.Atoi: parsing "x": invalid syntax.
std::string NumError::Message() const {
  return "strconv." + Func + ": parsing " + Quote(Num) + ": " + Err.Message();
}

namespace {

constexpr char kParseBool[] = "ParseBool";
constexpr char kParseInt[] = "ParseInt";
constexpr char kParseUint[] = "ParseUint";
constexpr char kParseFloat[] = "ParseFloat";
constexpr char kAtoi[] = "Atoi";

// Copies both views into strings, so the error stays valid after the parsed text is gone.
Error NumErr(std::string_view func, std::string_view num, Error err) {
  return Error::From<NumError>(std::string(func), std::string(num), std::move(err));
}

// Sets the bit 0x20 that separates the ASCII cases. Non-letters can change too, but none of them
// lands in 'a' to 'z', so comparing the result with letters is exact.
char Lower(char c) { return static_cast<char>(c | ('x' - 'X')); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Go's underscoreOK: underscores may only separate digits (a base prefix
// counts as a digit), never lead, trail or double.
bool UnderscoreOK(std::string_view s) {
  // saw remembers the previous character's class: '^' at the start, '0' for a digit or base
  // prefix, '_' for an underscore, '!' for anything else. An underscore needs '0' before it and a
  // digit after it, so "0x_1" and "1_000" pass while "_1", "1__0" and "1_" fail.
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = Lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    if (IsDigit(s[i]) || (hex && Lower(s[i]) >= 'a' && Lower(s[i]) <= 'f')) {
      saw = '0';
      continue;
    }
    if (s[i] == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// ParseUint's work, with the function name to report.
Error ParseUintAs(std::string_view func, std::string_view s0, int base, int bit_size,
                  uint64_t* out) {
  *out = 0;
  if (s0.empty()) return NumErr(func, s0, ErrSyntax);
  std::string_view s = s0;
  const bool base0 = base == 0;
  if (base == 0) {
    base = 10;
    // A prefix counts only with at least one character after it. "0x" therefore falls to the octal
    // branch, where 'x' is too large a digit and gives ErrSyntax; "0" alone leaves s empty there,
    // and the loop below yields 0.
    if (s[0] == '0') {
      if (s.size() >= 3 && Lower(s[1]) == 'b') {
        base = 2;
        s.remove_prefix(2);
      } else if (s.size() >= 3 && Lower(s[1]) == 'o') {
        base = 8;
        s.remove_prefix(2);
      } else if (s.size() >= 3 && Lower(s[1]) == 'x') {
        base = 16;
        s.remove_prefix(2);
      } else {
        base = 8;
        s.remove_prefix(1);
      }
    }
  } else if (base < 2 || base > 36) {
    return NumErr(func, s0, New("invalid base " + Itoa(base)));
  }
  if (bit_size == 0) {
    bit_size = 64;
  } else if (bit_size < 0 || bit_size > 64) {
    return NumErr(func, s0, New("invalid bit size " + Itoa(bit_size)));
  }
  // The smallest n whose product with base overflows 64 bits. For base 10 it is
  // 1844674407370955162, since ten times that is 18446744073709551620, just past the maximum;
  // testing n before multiplying avoids a wrapped product.
  const uint64_t cutoff = std::numeric_limits<uint64_t>::max() / static_cast<uint64_t>(base) + 1;
  const uint64_t max_val =
      bit_size == 64 ? std::numeric_limits<uint64_t>::max() : (uint64_t{1} << bit_size) - 1;
  bool underscores = false;
  uint64_t n = 0;
  for (const char c : s) {
    int d;
    if (c == '_' && base0) {
      underscores = true;
      continue;
    } else if (IsDigit(c)) {
      d = c - '0';
    } else if (Lower(c) >= 'a' && Lower(c) <= 'z') {
      d = Lower(c) - 'a' + 10;
    } else {
      return NumErr(func, s0, ErrSyntax);
    }
    if (d >= base) return NumErr(func, s0, ErrSyntax);
    if (n >= cutoff) {
      *out = max_val;
      return NumErr(func, s0, ErrRange);
    }
    n *= static_cast<uint64_t>(base);
    const uint64_t n1 = n + static_cast<uint64_t>(d);
    // n1 < n catches the addition wrapping at 64 bits, n1 > max_val the narrower sizes. "256" with
    // bit_size 8 reaches 250 + 6 = 256 > 255, so the result is clamped to 255 with ErrRange.
    if (n1 < n || n1 > max_val) {
      *out = max_val;
      return NumErr(func, s0, ErrRange);
    }
    n = n1;
  }
  // The check needs s0, because s has already lost the base prefix that may stand before an
  // underscore. With an explicit base, '_' has already failed in the loop as a non-digit.
  if (underscores && !UnderscoreOK(s0)) return NumErr(func, s0, ErrSyntax);
  *out = n;
  return Error();
}

Error ParseIntAs(std::string_view func, std::string_view s0, int base, int bit_size, int64_t* out) {
  *out = 0;
  if (s0.empty()) return NumErr(func, s0, ErrSyntax);
  std::string_view s = s0;
  bool neg = false;
  if (s[0] == '+') {
    s.remove_prefix(1);
  } else if (s[0] == '-') {
    neg = true;
    s.remove_prefix(1);
  }
  uint64_t un;
  Error err = ParseUintAs(func, s, base, bit_size, &un);
  if (err) {
    // Every error from ParseUintAs is built by NumErr, so the cast finds a NumError. Syntax and
    // argument errors are rebuilt around s0 to show the sign; a range error goes on with un
    // clamped, so that the signed limits below choose the result. "-300" with bit_size 8 arrives
    // as 255 and becomes -128 with ErrRange.
    const auto* num = As<NumError>(err);
    if (num->Err != ErrRange) return NumErr(func, s0, num->Err);
  }
  if (bit_size == 0) bit_size = 64;
  // Two's complement has one more negative value than positive ones, hence >= for one sign and >
  // for the other: with 8 bits cutoff is 128, so "128" is out of range and "-128" is accepted.
  const uint64_t cutoff = uint64_t{1} << (bit_size - 1);
  if (!neg && un >= cutoff) {
    *out = static_cast<int64_t>(cutoff - 1);
    return NumErr(func, s0, ErrRange);
  }
  if (neg && un > cutoff) {
    *out = static_cast<int64_t>(0 - cutoff);
    return NumErr(func, s0, ErrRange);
  }
  *out = neg ? static_cast<int64_t>(0 - un) : static_cast<int64_t>(un);
  return Error();
}

// Go's special(): an optional sign and "inf" or "infinity", or "nan", in
// any case. Returns the bytes used, 0 when s is no special value.
size_t Special(std::string_view s, double* out) {
  if (s.empty()) return 0;
  auto prefix_len = [](std::string_view a, std::string_view word) {
    size_t n = 0;
    while (n < a.size() && n < word.size() && Lower(a[n]) == word[n]) ++n;
    return n;
  };
  double sign = 1;
  size_t nsign = 0;
  if (s[0] == '+' || s[0] == '-') {
    // A signed "nan" is no special value: after a sign only the infinity spellings are tried.
    if (s[0] == '-') sign = -1;
    nsign = 1;
    s.remove_prefix(1);
  } else if (Lower(s[0]) == 'n') {
    if (prefix_len(s, "nan") == 3) {
      *out = std::numeric_limits<double>::quiet_NaN();
      return 3;
    }
    return 0;
  }
  size_t n = prefix_len(s, "infinity");
  // A partial match such as "infin" counts as just "inf", 3 bytes, which ParseFloat then rejects
  // because text remains.
  if (n > 3 && n < 8) n = 3;
  if (n == 3 || n == 8) {
    *out = sign * std::numeric_limits<double>::infinity();
    return nsign + n;
  }
  return 0;
}

// A number in Go's float syntax, split into what std::from_chars reads.
struct FloatText {
  bool neg = false;
  bool hex = false;
  std::string body;   // digits, '.', and the exponent, underscores removed
  int64_t scale = 0;  // rough power of the base's magnitude (10 or 2)
  bool zero = true;   // every mantissa digit is 0
};

// Go's readFloat syntax check. Returns the bytes that form a number (which
// may be fewer than s holds), 0 on a syntax error.
size_t ReadFloat(std::string_view s, FloatText* f) {
  size_t i = 0;
  bool underscores = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    f->neg = s[i] == '-';
    ++i;
  }
  // 'e' is a digit in hexadecimal, so the exponent there is marked by 'p'.
  char exp_char = 'e';
  // The prefix is skipped and kept out of body, since std::from_chars takes hexadecimal digits
  // without "0x". A bare "0x" is read as the number "0" and stops at the 'x'.
  if (i + 2 < s.size() && s[i] == '0' && Lower(s[i + 1]) == 'x') {
    f->hex = true;
    exp_char = 'p';
    i += 2;
  }
  bool saw_dot = false, saw_digits = false;
  int64_t nd = 0, dp = 0, first_nonzero = -1;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '_') {
      underscores = true;
      continue;
    }
    if (c == '.') {
      if (saw_dot) break;
      saw_dot = true;
      dp = nd;
      f->body.push_back(c);
      continue;
    }
    if (IsDigit(c) || (f->hex && Lower(c) >= 'a' && Lower(c) <= 'f')) {
      saw_digits = true;
      if (c != '0' && first_nonzero < 0) first_nonzero = nd;
      ++nd;
      f->body.push_back(c);
      continue;
    }
    break;
  }
  if (!saw_digits) return 0;
  if (!saw_dot) dp = nd;
  int64_t e = 0;
  if (i < s.size() && Lower(s[i]) == exp_char) {
    ++i;
    if (i >= s.size()) return 0;
    int64_t esign = 1;
    if (s[i] == '+') {
      ++i;
    } else if (s[i] == '-') {
      ++i;
      esign = -1;
    }
    if (i >= s.size() || !IsDigit(s[i])) return 0;
    for (; i < s.size() && (IsDigit(s[i]) || s[i] == '_'); ++i) {
      if (s[i] == '_') {
        underscores = true;
        continue;
      }
      // As Go, stop growing a huge exponent: the result is 0 or Inf anyway.
      if (e < 100000) e = e * 10 + (s[i] - '0');
    }
    e *= esign;
  } else if (f->hex) {
    return 0;  // a hexadecimal mantissa needs a 'p' exponent
  }
  if (underscores && !UnderscoreOK(s.substr(0, i))) return 0;
  // The exponent is written anew even when the text had none, so "1_2.5" becomes "12.5e0". This
  // drops underscores and uses the capped value of e; the sign stays in neg, not in body.
  f->body.push_back(f->hex ? 'p' : 'e');
  f->body.append(std::to_string(e));
  f->zero = first_nonzero < 0;
  if (!f->zero) {
    // Counts places from the first nonzero digit to the point, negative when zeros follow the
    // point: "0.0012" has dp 1 and first_nonzero 3, giving -2, while "12e400" gives 2 + 400 = 402.
    // A hexadecimal digit is worth four bits, hence the factor 4.
    const int64_t digits_before_point = dp - first_nonzero;
    f->scale = f->hex ? digits_before_point * 4 + e : digits_before_point + e;
  }
  return i;
}

// Parsing straight into F rounds once, to the precision asked for; a float is then widened to
// double without loss.
template <class F>
Error FromChars(std::string_view s0, const FloatText& f, double* out) {
  F v = 0;
  const char* first = f.body.data();
  const char* last = first + f.body.size();
  const auto res =
      std::from_chars(first, last, v, f.hex ? std::chars_format::hex : std::chars_format::general);
  // v tells nothing about the direction here, so the sign of scale decides: "12e400" has 402 and
  // overflows, "1e-400" has -399 and underflows.
  if (res.ec == std::errc::result_out_of_range) {
    // from_chars reports both overflow and underflow; Go returns ±Inf with a
    // range error for the first and a quiet ±0 for the second.
    if (!f.zero && f.scale > 0) {
      *out = f.neg ? -std::numeric_limits<double>::infinity()
                   : std::numeric_limits<double>::infinity();
      return NumErr(kParseFloat, s0, ErrRange);
    }
    *out = f.neg ? -0.0 : 0.0;
    return Error();
  }
  if (res.ec != std::errc() || res.ptr != last) return NumErr(kParseFloat, s0, ErrSyntax);
  *out = f.neg ? -static_cast<double>(v) : static_cast<double>(v);
  return Error();
}

}  // namespace

Error ParseBool(std::string_view text, bool* out) {
  *out = false;
  // Only these exact spellings count; "tRUE" is ErrSyntax and leaves *out false.
  if (text == "1" || text == "t" || text == "T" || text == "TRUE" || text == "true" ||
      text == "True") {
    *out = true;
    return Error();
  }
  if (text == "0" || text == "f" || text == "F" || text == "FALSE" || text == "false" ||
      text == "False") {
    return Error();
  }
  return NumErr(kParseBool, text, ErrSyntax);
}

Error ParseUint(std::string_view text, int base, int bit_size, uint64_t* out) {
  return ParseUintAs(kParseUint, text, base, bit_size, out);
}

Error ParseInt(std::string_view text, int base, int bit_size, int64_t* out) {
  return ParseIntAs(kParseInt, text, base, bit_size, out);
}

// Base 10 is explicit, so prefixes and underscores are not recognised: "010" is 10 and "0x10" is
// ErrSyntax. Bit size 0 means 64.
Error Atoi(std::string_view text, int64_t* out) { return ParseIntAs(kAtoi, text, 10, 0, out); }

Error ParseFloat(std::string_view text, int bit_size, double* out) {
  *out = 0;
  double special;
  // Special values come first because ReadFloat requires digits and would reject "inf".
  if (const size_t n = Special(text, &special); n > 0) {
    if (n != text.size()) return NumErr(kParseFloat, text, ErrSyntax);
    *out = bit_size == 32 ? static_cast<double>(static_cast<float>(special)) : special;
    return Error();
  }
  FloatText f;
  const size_t n = ReadFloat(text, &f);
  // ReadFloat may stop early, as after 3 bytes of "1.5x"; text left over makes the whole input a
  // syntax error, with *out still 0.
  if (n == 0 || n != text.size()) return NumErr(kParseFloat, text, ErrSyntax);
  return bit_size == 32 ? FromChars<float>(text, f, out) : FromChars<double>(text, f, out);
}

}  // namespace norq::base
