/*
 * Puts text in double quotes for the time parser's error messages, with a backslash before each
 * quote or backslash. Control characters and runes from kRuneSelf up are written byte by byte in
 * hex, so a newline becomes \x0a.
 */
#include "base/time_quote.h"

#include "base/utf8.h"

namespace norq::base {

std::string TimeQuote(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  size_t i = 0;
  while (i < s.size()) {
    size_t width;
    const char32_t c = utf8::DecodeRune(s.substr(i), &width);
    if (c >= utf8::kRuneSelf || c < ' ') {
      for (size_t j = 0; j < width; ++j) {
        const auto b = static_cast<unsigned char>(s[i + j]);
        out += "\\x";
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0xF]);
      }
    } else {
      if (c == '"' || c == '\\') out.push_back('\\');
      out.push_back(static_cast<char>(c));
    }
    i += width;
  }
  out.push_back('"');
  return out;
}

}  // namespace norq::base
