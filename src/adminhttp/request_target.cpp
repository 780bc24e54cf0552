/*
 * Cuts the target at the first "?", then the query at each "&" and each pair at its first "=", and
 * decodes only after cutting. An encoded "%26" or "%3D" therefore stays part of a key or value.
 */
#include "adminhttp/request_target.h"

namespace norq::adminhttp {
namespace {

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// On false, *out holds the part decoded so far, so callers must drop it.
bool Unescape(std::string_view in, bool plus_is_blank, std::string* out) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '%') {
      // Both digits must be there: in "/x%4" the "%" is at 2 and the size is 4, so it fails.
      if (i + 2 >= in.size()) return false;
      const int hi = Hex(in[i + 1]), lo = Hex(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out->push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plus_is_blank) {
      out->push_back(' ');
    } else {
      out->push_back(c);
    }
  }
  return true;
}

}  // namespace

bool ParseTarget(std::string_view target, std::string* path,
                 std::map<std::string, std::string>* query) {
  const size_t q = target.find('?');
  if (!Unescape(target.substr(0, q), false, path)) return false;
  if (path->empty() || (*path)[0] != '/') return false;
  query->clear();
  if (q == std::string_view::npos) return true;
  std::string_view rest = target.substr(q + 1);
  while (!rest.empty()) {
    const size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    std::string key, value;
    // Go skips a pair it cannot decode and keeps the others.
    if (!Unescape(pair.substr(0, eq), true, &key)) continue;
    if (eq != std::string_view::npos && !Unescape(pair.substr(eq + 1), true, &value)) continue;
    // emplace leaves an existing key alone, which keeps the first value.
    query->emplace(std::move(key), std::move(value));
  }
  return true;
}

}  // namespace norq::adminhttp
