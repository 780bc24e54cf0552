#include "base/strings.h"

#include <algorithm>

#include "base/unicode_case.h"
#include "base/utf8.h"

namespace norq::base {
namespace {

enum CaseIndex { kUpperCase = 0, kLowerCase = 1 };

// utf8.DecodeLastRuneInString: the last rune of a non-empty s and its
// width; a last byte that ends no valid sequence is U+FFFD of width 1.
char32_t DecodeLastRune(std::string_view s, size_t* width) {
  const size_t end = s.size();
  if (static_cast<unsigned char>(s[end - 1]) < utf8::kRuneSelf) {
    *width = 1;
    return static_cast<unsigned char>(s[end - 1]);
  }
  const size_t lim = end >= 4 ? end - 4 : 0;
  size_t start = end - 1;
  while (start > lim && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  size_t w = 0;
  const char32_t r = utf8::DecodeRune(s.substr(start), &w);
  if (start + w != end) {
    *width = 1;
    return utf8::kRuneError;
  }
  *width = w;
  return r;
}

// unicode.To for the upper- and lower-case columns of Go's case ranges.
char32_t ToCase(CaseIndex c, char32_t r) {
  const CaseRange* end = kCaseRanges + kCaseRangeCount;
  const CaseRange* it = std::upper_bound(kCaseRanges, end, r,
                                         [](char32_t x, const CaseRange& cr) { return x < cr.lo; });
  if (it == kCaseRanges) return r;
  const CaseRange& cr = *(it - 1);
  if (r > cr.hi) return r;
  const int32_t delta = cr.delta[c];
  if (delta == kUpperLowerDelta) {
    // Alternating ranges start with an upper-case letter: upper case sits
    // at even offsets, lower case at odd ones.
    return cr.lo + (((r - cr.lo) & ~char32_t{1}) | char32_t(c & 1));
  }
  return static_cast<char32_t>(static_cast<int32_t>(r) + delta);
}

char32_t ToUpperRune(char32_t r) {
  if (r < utf8::kRuneSelf) return (r >= 'a' && r <= 'z') ? r - 'a' + 'A' : r;
  return ToCase(kUpperCase, r);
}

char32_t ToLowerRune(char32_t r) {
  if (r < utf8::kRuneSelf) return (r >= 'A' && r <= 'Z') ? r + 'a' - 'A' : r;
  return ToCase(kLowerCase, r);
}

// unicode.SimpleFold: the next rune of r's folding orbit, wrapping round
// to the smallest.
char32_t SimpleFold(char32_t r) {
  const FoldPair* end = kFoldOrbits + kFoldOrbitCount;
  const FoldPair* it = std::lower_bound(kFoldOrbits, end, r,
                                        [](const FoldPair& p, char32_t x) { return p.from < x; });
  if (it != end && it->from == r) return it->to;
  const char32_t lower = ToLowerRune(r);
  return lower != r ? lower : ToUpperRune(r);
}

}  // namespace

bool IsSpace(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    size_t width = 0;
    if (!IsSpace(utf8::DecodeRune(s, &width))) break;
    s.remove_prefix(width);
  }
  while (!s.empty()) {
    size_t width = 0;
    if (!IsSpace(DecodeLastRune(s, &width))) break;
    s.remove_suffix(width);
  }
  return s;
}

std::string ToUpper(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t width = 0;
    const char32_t r = utf8::DecodeRune(s.substr(i), &width);
    utf8::AppendRune(&out, ToUpperRune(r));
    i += width;
  }
  return out;
}

bool EqualFold(std::string_view s, std::string_view t) {
  while (!s.empty() && !t.empty()) {
    size_t ws = 0, wt = 0;
    char32_t sr = utf8::DecodeRune(s, &ws);
    char32_t tr = utf8::DecodeRune(t, &wt);
    s.remove_prefix(ws);
    t.remove_prefix(wt);
    if (sr == tr) continue;
    if (tr < sr) std::swap(sr, tr);
    if (tr < utf8::kRuneSelf) {
      if (sr >= 'A' && sr <= 'Z' && tr == sr + 'a' - 'A') continue;
      return false;
    }
    // The orbit is a cycle through ascending runes that wraps round once,
    // so walking up from sr meets tr before passing it, if tr is in it.
    char32_t r = SimpleFold(sr);
    while (r != sr && r < tr) r = SimpleFold(r);
    if (r != tr) return false;
  }
  return s.empty() && t.empty();
}

}  // namespace norq::base
