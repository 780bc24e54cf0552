/*
 * Turns raw texts into aggregate keys, one byte at a time and without any shared state.
 */
#include "analytics/key_builders.h"

#include "base/strings.h"
#include "encoding/json/base64.h"

namespace norq::analytics {

std::string TrimTag(std::string_view tag) {
  std::string out;
  // Trimming comes before the dots go, so ". a" becomes " a" and keeps its blank.
  for (char c : base::TrimSpace(tag)) {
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
  // An unsigned byte keeps the shift from giving a negative index for values above 0x7f.
  for (unsigned char c : text) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// The result has neither a "." nor a leading "$", so escaping it again changes nothing.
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
