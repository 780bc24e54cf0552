// Duration's text form and parser, reproducing Go's time package exactly
// (including its float arithmetic for fractions, which decides the last
// nanosecond of inputs such as "1.0000000005s").
#include "base/duration.h"

#include <map>

#include "base/time_quote.h"

namespace norq::base {

namespace {

// 2^63 is the magnitude of the lowest int64 and one more than the highest. The parser accepts
// running values up to it, so that the lowest Duration can be read, and settles the sign's exact
// limit at the end.
constexpr uint64_t kMaxMagnitude = uint64_t{1} << 63;

// Writes the fraction of v / 10^prec (".25") in front of *w, without
// trailing zeros, and returns v / 10^prec.
uint64_t FmtFrac(std::string* w, uint64_t v, int prec) {
  std::string frac;
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    const uint64_t digit = v % 10;
    print = print || digit != 0;
    if (print) frac.insert(frac.begin(), static_cast<char>('0' + digit));
    v /= 10;
  }
  if (print) w->insert(0, "." + frac);
  return v;
}

void FmtInt(std::string* w, uint64_t v) { w->insert(0, std::to_string(v)); }

Error Invalid(std::string_view orig) { return New("time: invalid duration " + TimeQuote(orig)); }

const std::map<std::string_view, uint64_t>& Units() {
  static const std::map<std::string_view, uint64_t> units = {
      {"ns", 1},         {"us", 1000},      {"\u00b5s", 1000},  // micro sign
      {"\u03bcs", 1000},                                        // Greek small letter mu
      {"ms", 1000000},   {"s", 1000000000}, {"m", 60ULL * 1000000000}, {"h", 3600ULL * 1000000000},
  };
  return units;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

double Duration::Seconds() const {
  // Quotient and remainder both carry the sign: -1500000000 gives -1 and -500000000, which add up
  // to -1.5.
  const int64_t sec = ns_ / 1000000000;
  const int64_t nsec = ns_ % 1000000000;
  return static_cast<double>(sec) + static_cast<double>(nsec) / 1e9;
}

std::string Duration::String() const {
  uint64_t u = static_cast<uint64_t>(ns_);
  const bool neg = ns_ < 0;
  // Negated as unsigned because -ns_ would overflow for the lowest int64; here that value becomes
  // 2^63.
  if (neg) u = 0 - u;
  std::string w;
  if (u < 1000000000) {
    // Under a second, Go picks the largest unit below it: "1.5ms", "2µs".
    int prec;
    if (u == 0) return "0s";
    if (u < 1000) {
      prec = 0;
      w = "ns";
    } else if (u < 1000000) {
      prec = 3;
      w = "\u00b5s";
    } else {
      prec = 6;
      w = "ms";
    }
    u = FmtFrac(&w, u, prec);
    FmtInt(&w, u);
  } else {
    w = "s";
    // The text grows from right to left. For 90 seconds FmtFrac returns 90, 90 % 60 puts "30"
    // before the "s", and the remaining 1 makes "1m30s". Inner zeros stay, so one hour reads
    // "1h0m0s".
    u = FmtFrac(&w, u, 9);
    FmtInt(&w, u % 60);
    u /= 60;
    if (u > 0) {
      w.insert(w.begin(), 'm');
      FmtInt(&w, u % 60);
      u /= 60;
      // Hours are the largest unit: days differ in length.
      if (u > 0) {
        w.insert(w.begin(), 'h');
        FmtInt(&w, u);
      }
    }
  }
  if (neg) w.insert(w.begin(), '-');
  return w;
}

// Adds up number and unit pairs in whatever order they come. The result is zeroed first, so a
// failure leaves zero in *out.
Error ParseDuration(std::string_view text, Duration* out) {
  *out = Duration();
  const std::string_view orig = text;
  std::string_view s = text;
  uint64_t d = 0;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Zero, signed or not, is the one number that needs no unit; "00" already fails for lack of one.
  if (s == "0") return Error();
  if (s.empty()) return Invalid(orig);
  while (!s.empty()) {
    uint64_t v = 0, f = 0;
    double scale = 1;
    if (!(s[0] == '.' || IsDigit(s[0]))) return Invalid(orig);
    size_t i = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
      // Tested before the multiplication so that v * 10 plus a digit cannot wrap around 64 bits.
      if (v > kMaxMagnitude / 10) return Invalid(orig);
      v = v * 10 + static_cast<uint64_t>(s[i] - '0');
      if (v > kMaxMagnitude) return Invalid(orig);
    }
    const bool pre = i > 0;
    s.remove_prefix(i);
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      bool overflow = false;
      size_t j = 0;
      // Fraction digits past what fits are read and ignored, as Go does.
      for (; j < s.size() && IsDigit(s[j]); ++j) {
        if (overflow) continue;
        if (f > (kMaxMagnitude - 1) / 10) {
          overflow = true;
          continue;
        }
        const uint64_t y = f * 10 + static_cast<uint64_t>(s[j] - '0');
        if (y > kMaxMagnitude) {
          overflow = true;
          continue;
        }
        f = y;
        scale *= 10;
      }
      post = j > 0;
      s.remove_prefix(j);
    }
    // Rejects a lone point, while "1.s" and ".5s" pass with digits on one side.
    if (!pre && !post) return Invalid(orig);
    size_t k = 0;
    while (k < s.size() && s[k] != '.' && !IsDigit(s[k])) ++k;
    if (k == 0) return New("time: missing unit in duration " + TimeQuote(orig));
    const std::string_view u = s.substr(0, k);
    s.remove_prefix(k);
    const auto unit = Units().find(u);
    if (unit == Units().end()) {
      return New("time: unknown unit " + TimeQuote(u) + " in duration " + TimeQuote(orig));
    }
    if (v > kMaxMagnitude / unit->second) return Invalid(orig);
    v *= unit->second;
    // For "1.5s" f is 5 and scale is 10, so 5 * (1e9 / 10) adds 500000000. The cast drops what is
    // left below a nanosecond.
    if (f > 0) {
      v += static_cast<uint64_t>(static_cast<double>(f) *
                                 (static_cast<double>(unit->second) / scale));
      if (v > kMaxMagnitude) return Invalid(orig);
    }
    d += v;
    if (d > kMaxMagnitude) return Invalid(orig);
  }
  // Negative values return before the limit below, because 2^63 is valid here: 0 - d keeps its
  // bits, which read as the lowest int64.
  if (neg) {
    *out = Duration(static_cast<int64_t>(0 - d));
    return Error();
  }
  if (d > kMaxMagnitude - 1) return Invalid(orig);
  *out = Duration(static_cast<int64_t>(d));
  return Error();
}

}  // namespace norq::base
