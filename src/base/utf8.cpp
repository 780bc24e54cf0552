/*
 * Converts between UTF-8 bytes and runes one rune at a time. DecodeRune reports how many bytes it
 * used, which lets RuneCount and other callers step through a string, bad bytes included;
 * AppendRune goes the other way and first replaces what ValidRune rejects.
 */
#include "base/utf8.h"

namespace norq::base::utf8 {

char32_t DecodeRune(std::string_view s, size_t* width) {
  if (s.empty()) {
    *width = 0;
    return kRuneError;
  }
  // The lead byte gives the length and top bits, and each later byte adds six bits. E2 82 AC
  // starts with 2, becomes 0x82, then 0x20AC.
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) {
    *width = 1;
    return b0;
  }
  size_t n;
  char32_t r;
  // The lowest allowed second byte keeps overlong forms out; the highest
  // keeps out surrogates and values past U+10FFFF, as Go's accept ranges do.
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    r = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    r = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    r = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    *width = 1;
    return kRuneError;
  }
  if (s.size() < n) {
    *width = 1;
    // Width 1, not the bytes left, so the caller tries again at the very next byte.
    return kRuneError;
  }
  for (size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // Only the second byte has the narrowed range.
    const unsigned char min = i == 1 ? lo : 0x80, max = i == 1 ? hi : 0xBF;
    if (b < min || b > max) {
      *width = 1;
      return kRuneError;
    }
    r = (r << 6) | (b & 0x3F);
  }
  *width = n;
  return r;
}

bool ValidRune(char32_t r) { return r <= kMaxRune && !(r >= 0xD800 && r <= 0xDFFF); }

void AppendRune(std::string* out, char32_t r) {
  if (!ValidRune(r)) r = kRuneError;
  if (r < 0x80) {
    out->push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (r >> 6)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (r >> 12)));
    out->push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (r >> 18)));
    out->push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

size_t RuneCount(std::string_view s) {
  size_t count = 0;
  // Ends because the width is at least 1 for non-empty input.
  while (!s.empty()) {
    size_t w;
    DecodeRune(s, &w);
    s.remove_prefix(w);
    ++count;
  }
  return count;
}

}  // namespace norq::base::utf8
