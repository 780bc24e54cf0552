// Go-syntax quoting of strings and runes, as strconv writes it.
#include <algorithm>

#include "base/print_ranges.h"
#include "base/strconv.h"
#include "base/utf8.h"

namespace norq::base {

namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

// Writes exactly `digits` nibbles, highest first, padding with zeros and dropping higher bits: v =
// 0x7 with digits = 2 shifts by 4, then by 0, giving "07".
void AppendHex(std::string* out, uint32_t v, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out->push_back(kLowerHex[(v >> shift) & 0xF]);
}

void AppendEscapedRune(std::string* out, char32_t r, char quote, bool ascii_only) {
  // Tested before IsPrint, because the quote and the backslash are printable and would otherwise
  // go out bare. Only the quote in use is escaped, so ' stays plain inside "...".
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out->push_back('\\');
    out->push_back(static_cast<char>(r));
    return;
  }
  if (ascii_only) {
    if (r < utf8::kRuneSelf && IsPrint(r)) {
      out->push_back(static_cast<char>(r));
      return;
    }
  } else if (IsPrint(r)) {
    utf8::AppendRune(out, r);
    return;
  }
  switch (r) {
    case '\a':
      out->append("\\a");
      return;
    case '\b':
      out->append("\\b");
      return;
    case '\f':
      out->append("\\f");
      return;
    case '\n':
      out->append("\\n");
      return;
    case '\r':
      out->append("\\r");
      return;
    case '\t':
      out->append("\\t");
      return;
    case '\v':
      out->append("\\v");
      return;
    default:
      break;
  }
  if (r < ' ' || r == 0x7F) {
    out->append("\\x");
    AppendHex(out, r, 2);
    return;
  }
  if (!utf8::ValidRune(r)) r = utf8::kRuneError;
  if (r < 0x10000) {
    out->append("\\u");
    AppendHex(out, r, 4);
  } else {
    out->append("\\U");
    AppendHex(out, r, 8);
  }
}

std::string QuoteWith(std::string_view s, char quote, bool ascii_only) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back(quote);
  while (!s.empty()) {
    size_t width = 1;
    char32_t r = static_cast<unsigned char>(s[0]);
    if (r >= utf8::kRuneSelf) r = utf8::DecodeRune(s, &width);
    // Width 1 marks a byte that does not decode, and its raw value is kept, so 0xFF prints as
    // \xff. A genuine U+FFFD in the input is three bytes wide and takes the other branch.
    if (width == 1 && r == utf8::kRuneError) {
      out.append("\\x");
      AppendHex(&out, static_cast<unsigned char>(s[0]), 2);
    } else {
      AppendEscapedRune(&out, r, quote, ascii_only);
    }
    s.remove_prefix(width);
  }
  out.push_back(quote);
  return out;
}

std::string QuoteRuneWith(char32_t r, bool ascii_only) {
  // Replaced up front so that the substitute still goes through the printable test, instead of
  // reaching the escape code as an invalid rune.
  if (!utf8::ValidRune(r)) r = utf8::kRuneError;
  std::string out = "'";
  AppendEscapedRune(&out, r, '\'', ascii_only);
  out.push_back('\'');
  return out;
}

}  // namespace

bool IsPrint(char32_t r) {
  const RuneRange* end = kPrintRanges + kPrintRangeCount;
  // Finds the first range starting above r, which leaves the range before it as the sole
  // candidate. This relies on the table being sorted without overlaps; an r below the first range
  // has no candidate.
  const RuneRange* it = std::upper_bound(kPrintRanges, end, r,
                                         [](char32_t v, const RuneRange& rr) { return v < rr.lo; });
  return it != kPrintRanges && r <= (it - 1)->hi;
}

std::string Quote(std::string_view s) { return QuoteWith(s, '"', false); }

std::string QuoteToASCII(std::string_view s) { return QuoteWith(s, '"', true); }

std::string QuoteRune(char32_t r) { return QuoteRuneWith(r, false); }

std::string QuoteRuneToASCII(char32_t r) { return QuoteRuneWith(r, true); }

bool CanBackquote(std::string_view s) {
  while (!s.empty()) {
    size_t width;
    const char32_t r = utf8::DecodeRune(s, &width);
    s.remove_prefix(width);
    if (width > 1) {
      // Go rejects the byte-order mark, which editors hide, and trusts every
      // other well-formed multi-byte rune.
      if (r == 0xFEFF) return false;
      continue;
    }
    // Width is 1 here, so this is an undecodable byte; an encoded U+FFFD was accepted above.
    if (r == utf8::kRuneError) return false;
    // Tab is the one control character allowed, so a newline is refused too; a backquote would end
    // the literal early.
    if ((r < ' ' && r != '\t') || r == '`' || r == 0x7F) return false;
  }
  return true;
}

}  // namespace norq::base
