// Go's strconv formatters. Decimal digits come from std::to_chars (shortest
// round-trip digits, or exactly rounded ones, ties to even as Go rounds);
// the layout of 'e', 'f' and 'g' around them follows Go's ftoa.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "base/ascii.h"
#include "base/strconv.h"

namespace norq::base {

namespace {

// Go's decimalSlice: significant digits without trailing zeros and the
// position of the decimal point (value = 0.d1d2... * 10^dp).
struct Digits {
  std::string d;
  int dp = 0;
};

// Digits of |v| from to_chars' scientific form "d.ddde±x".
Digits FromScientific(std::string_view text) {
  Digits out;
  const size_t e = text.find('e');
  for (size_t i = 0; i < e; ++i) {
    if (text[i] != '.') out.d.push_back(text[i]);
  }
  int exp = 0;
  std::string_view tail = text.substr(e + 1);
  if (!tail.empty() && tail[0] == '+') tail.remove_prefix(1);
  std::from_chars(tail.data(), tail.data() + tail.size(), exp);
  while (!out.d.empty() && out.d.back() == '0') out.d.pop_back();
  out.dp = out.d.empty() ? 0 : exp + 1;
  return out;
}

Digits Shortest(double v, int bit_size) {
  char buf[64];
  const auto res = bit_size == 32
                       ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v),
                                       std::chars_format::scientific)
                       : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  return FromScientific(std::string_view(buf, res.ptr - buf));
}

// |v| rounded to n significant digits (n >= 1).
Digits Significant(double v, int n) {
  std::string buf(static_cast<size_t>(n) + 16, '\0');
  const auto res =
      std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific, n - 1);
  return FromScientific(std::string_view(buf.data(), res.ptr - buf.data()));
}

void AppendE(std::string* out, bool neg, const Digits& d, int prec, char fmt) {
  if (neg) out->push_back('-');
  out->push_back(d.d.empty() ? '0' : d.d[0]);
  if (prec > 0) {
    out->push_back('.');
    int i = 1;
    const int m = std::min(static_cast<int>(d.d.size()), prec + 1);
    if (i < m) {
      out->append(d.d, i, m - i);
      i = m;
    }
    for (; i <= prec; ++i) out->push_back('0');
  }
  out->push_back(fmt);
  int exp = d.d.empty() ? 0 : d.dp - 1;
  if (exp < 0) {
    out->push_back('-');
    exp = -exp;
  } else {
    out->push_back('+');
  }
  // At least two exponent digits, as Go writes them.
  if (exp < 10) out->push_back('0');
  out->append(std::to_string(exp));
}

void AppendF(std::string* out, bool neg, const Digits& d, int prec) {
  if (neg) out->push_back('-');
  const int nd = static_cast<int>(d.d.size());
  if (d.dp > 0) {
    const int m = std::min(nd, d.dp);
    out->append(d.d, 0, m);
    for (int i = m; i < d.dp; ++i) out->push_back('0');
  } else {
    out->push_back('0');
  }
  if (prec > 0) {
    out->push_back('.');
    for (int i = 1; i <= prec; ++i) {
      const int j = d.dp + i - 1;
      out->push_back(j >= 0 && j < nd ? d.d[j] : '0');
    }
  }
}

std::string FormatFixed(double v, int prec) {
  // Room for the 309 integer digits of the largest double, the point, the
  // sign and prec decimals.
  std::string out(static_cast<size_t>(prec) + 320, '\0');
  const auto res =
      std::to_chars(out.data(), out.data() + out.size(), v, std::chars_format::fixed, prec);
  out.resize(static_cast<size_t>(res.ptr - out.data()));
  // to_chars drops the sign of a negative zero; Go keeps it.
  if (std::signbit(v) && out[0] != '-') out.insert(out.begin(), '-');
  return out;
}

// The raw fields of a float: mantissa with its implicit bit and the binary
// exponent, as Go's genericFtoa takes them apart.
struct Binary {
  uint64_t mant;
  int exp;
  int mantbits;
};

Binary Decompose(double v, int bit_size) {
  Binary b;
  if (bit_size == 32) {
    const float f = static_cast<float>(v);
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    b.mantbits = 23;
    b.exp = static_cast<int>((bits >> 23) & 0xFF);
    b.mant = bits & ((uint32_t{1} << 23) - 1);
    if (b.exp == 0) {
      ++b.exp;
    } else {
      b.mant |= uint64_t{1} << 23;
    }
    b.exp -= 127;
  } else {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    b.mantbits = 52;
    b.exp = static_cast<int>((bits >> 52) & 0x7FF);
    b.mant = bits & ((uint64_t{1} << 52) - 1);
    if (b.exp == 0) {
      ++b.exp;
    } else {
      b.mant |= uint64_t{1} << 52;
    }
    b.exp -= 1023;
  }
  return b;
}

// Go's %b: decimal mantissa and binary exponent, "4503599627370496p-52".
std::string FormatB(bool neg, const Binary& b) {
  std::string out = neg ? "-" : "";
  out += std::to_string(b.mant);
  out.push_back('p');
  const int exp = b.exp - b.mantbits;
  if (exp >= 0) out.push_back('+');
  out += std::to_string(exp);
  return out;
}

// Go's %x: "0x1.8p+01", rounded to prec hexadecimal digits when prec >= 0.
std::string FormatX(bool neg, Binary b, int prec, char fmt) {
  uint64_t mant = b.mant;
  int exp = mant == 0 ? 0 : b.exp;
  mant <<= 60 - b.mantbits;
  while (mant != 0 && (mant & (uint64_t{1} << 60)) == 0) {
    mant <<= 1;
    --exp;
  }
  if (prec >= 0 && prec < 15) {
    const unsigned shift = static_cast<unsigned>(prec * 4);
    const uint64_t extra = (mant << shift) & ((uint64_t{1} << 60) - 1);
    mant >>= 60 - shift;
    if ((extra | (mant & 1)) > (uint64_t{1} << 59)) ++mant;
    mant <<= 60 - shift;
    if ((mant & (uint64_t{1} << 61)) != 0) {
      mant >>= 1;
      ++exp;
    }
  }
  const char* hex = fmt == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out = neg ? "-" : "";
  out.push_back('0');
  out.push_back(fmt);
  out.push_back(static_cast<char>('0' + ((mant >> 60) & 1)));
  mant <<= 4;
  if (prec < 0 && mant != 0) {
    out.push_back('.');
    while (mant != 0) {
      out.push_back(hex[(mant >> 60) & 15]);
      mant <<= 4;
    }
  } else if (prec > 0) {
    out.push_back('.');
    for (int i = 0; i < prec; ++i) {
      out.push_back(hex[(mant >> 60) & 15]);
      mant <<= 4;
    }
  }
  out.push_back(fmt == 'X' ? 'P' : 'p');
  if (exp < 0) {
    out.push_back('-');
    exp = -exp;
  } else {
    out.push_back('+');
  }
  if (exp < 10) out.push_back('0');
  out += std::to_string(exp);
  return out;
}

}  // namespace

std::string FormatFloat(double v, char fmt, int prec, int bit_size) {
  if (bit_size == 32) v = static_cast<float>(v);
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  if (std::string_view("eEfgGbxX").find(fmt) == std::string_view::npos) {
    return std::string("%") + fmt;  // Go's answer to an unknown format
  }
  const bool neg = std::signbit(v);
  if (fmt == 'b') return FormatB(neg, Decompose(v, bit_size));
  if (fmt == 'x' || fmt == 'X') return FormatX(neg, Decompose(v, bit_size), prec, fmt);
  const double mag = std::fabs(v);
  const bool upper = fmt == 'E' || fmt == 'G';
  const char lower = ToLowerASCII(fmt);
  const char exp_char = upper ? 'E' : 'e';
  std::string out;
  if (prec < 0) {
    const Digits d = Shortest(mag, bit_size);
    const int nd = static_cast<int>(d.d.size());
    switch (lower) {
      case 'e':
        AppendE(&out, neg, d, std::max(nd - 1, 0), exp_char);
        return out;
      case 'f':
        AppendF(&out, neg, d, std::max(nd - d.dp, 0));
        return out;
      default: {
        // Shortest %g switches to an exponent as %e would for precision 6.
        const int exp = d.dp - 1;
        int p = nd;
        if (exp < -4 || exp >= 6) {
          AppendE(&out, neg, d, p - 1, exp_char);
        } else {
          if (p > d.dp) p = nd;
          AppendF(&out, neg, d, std::max(p - d.dp, 0));
        }
        return out;
      }
    }
  }
  if (lower == 'f') return FormatFixed(v, prec);
  if (lower == 'e') {
    const Digits d = mag == 0 ? Digits{} : Significant(mag, prec + 1);
    AppendE(&out, neg, d, prec, exp_char);
    return out;
  }
  if (prec == 0) prec = 1;
  const Digits d = mag == 0 ? Digits{} : Significant(mag, prec);
  const int nd = static_cast<int>(d.d.size());
  int eprec = prec;
  if (eprec > nd && nd >= d.dp) eprec = nd;
  const int exp = d.dp - 1;
  if (exp < -4 || exp >= eprec) {
    AppendE(&out, neg, d, std::min(prec, nd) - 1, exp_char);
  } else {
    AppendF(&out, neg, d, std::max((prec > d.dp ? nd : prec) - d.dp, 0));
  }
  return out;
}

namespace {

void CheckBase(int base) {
  // Go panics on such a base; so do we, rather than print garbage.
  if (base < 2 || base > 36)
    throw std::invalid_argument("strconv: illegal AppendInt/FormatInt base");
}

}  // namespace

std::string FormatUint(uint64_t v, int base) {
  CheckBase(base);
  char buf[65];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, base);
  return std::string(buf, res.ptr - buf);
}

std::string FormatInt(int64_t v, int base) {
  CheckBase(base);
  char buf[66];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, base);
  return std::string(buf, res.ptr - buf);
}

std::string Itoa(int64_t v) { return FormatInt(v, 10); }

std::string FormatBool(bool v) { return v ? "true" : "false"; }

}  // namespace norq::base
