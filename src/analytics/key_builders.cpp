#include "analytics/key_builders.h"

#include "base/utf8.h"
#include "encoding/json/base64.h"

namespace norq::analytics {

namespace {

// Go's unicode.IsSpace.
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
    char32_t r = base::utf8::DecodeRune(s, &width);
    if (!IsSpace(r)) break;
    s.remove_prefix(width);
  }
  while (!s.empty()) {
    size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (uint8_t(s[start]) & 0xC0) == 0x80) --start;
    size_t width = 0;
    char32_t r = base::utf8::DecodeRune(s.substr(start), &width);
    if (start + width != s.size() || !IsSpace(r)) break;
    s.remove_suffix(width);
  }
  return s;
}

}  // namespace

std::string TrimTag(std::string_view tag) {
  std::string out;
  for (char c : TrimSpace(tag)) {
    if (c != '.') out += c;
  }
  return out;
}

std::string doHash(std::string_view text) {
  std::string out;
  encoding::json::AppendBase64(out, text);
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

std::string replaceUnsupportedChars(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '.') {
      out += "\\u2e";
    } else {
      out += c;
    }
  }
  return out;
}

std::string HexKey(std::string_view text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() * 2);
  for (unsigned char c : text) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string EscapeFieldPathKey(std::string_view key) {
  std::string out;
  if (!key.empty() && key[0] == '$') {
    out = "\\u24";
    key.remove_prefix(1);
  }
  out += replaceUnsupportedChars(key);
  return out;
}

}  // namespace norq::analytics
