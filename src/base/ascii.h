// Go's string helpers in the ASCII-only forms that wire formats and the
// parsers of fixed-syntax texts ask for: case conversion and folding of
// A-Z and a-z alone, and trimming of a set of ASCII bytes. Bytes outside the
// set or outside the letters stay as they are. The Unicode forms are in strings.h.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace norq::base {

// unicode.ToLower and unicode.ToUpper for one byte: only A-Z and a-z change.
constexpr char ToLowerASCII(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char ToUpperASCII(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// strings.ToLower and strings.ToUpper for text that holds no letters beyond
// A-Z and a-z.
inline std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ToLowerASCII(c);
  return out;
}

inline std::string ToUpperASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ToUpperASCII(c);
  return out;
}

// Whether a and b are equal when A-Z count as a-z; unlike strings.EqualFold,
// no other rune (the Kelvin sign, long s) matches an ASCII letter.
inline bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToLowerASCII(a[i]) != ToLowerASCII(b[i])) return false;
  }
  return true;
}

// strings.TrimRight and strings.Trim for a cutset of ASCII bytes.
inline std::string_view TrimRightASCII(std::string_view s, std::string_view cutset) {
  const size_t end = s.find_last_not_of(cutset);
  return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

inline std::string_view TrimASCII(std::string_view s, std::string_view cutset) {
  const size_t start = s.find_first_not_of(cutset);
  if (start == std::string_view::npos) return {};
  return TrimRightASCII(s.substr(start), cutset);
}

}  // namespace norq::base
