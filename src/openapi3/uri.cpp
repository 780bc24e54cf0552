/*
 * Splits URI text into its parts, joins them again and shortens slash-separated paths. ParseURI
 * cuts pieces off in a fixed order, fragment, scheme, query, host and then path, each step working
 * on what the last one left. Path and fragment are stored decoded and escaped again by String,
 * while host, query and opaque text are kept as written.
 */
#include "openapi3/uri.h"

#include <vector>

#include "base/ascii.h"
#include "base/gofmt.h"

namespace norq::openapi3 {

namespace {

int Unhex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

base::Error Unescape(std::string_view s, std::string* out) {
  out->clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out->push_back(s[i]);
      continue;
    }
    // The length test comes first so that the two digits are never read past the end. "%41" gives
    // 4 and 1, which join to 0x41, the letter A; "%4" at the end is an error.
    if (i + 2 >= s.size() || Unhex(s[i + 1]) < 0 || Unhex(s[i + 2]) < 0) {
      return base::Errorf("invalid URL escape %q", s.substr(i, 3));
    }
    int hi = Unhex(s[i + 1]), lo = Unhex(s[i + 2]);
    out->push_back(char(hi << 4 | lo));
    i += 2;
  }
  return {};
}

bool ShouldEscape(char c, bool fragment) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return false;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '@':
      return false;
    case '!':
    case '(':
    case ')':
    case '*':
      return !fragment;
    // A bare '?' in a path would be read back as the start of the query; in a fragment it is
    // harmless.
    case '?':
      return !fragment;
    default:
      return true;
  }
}

std::string Escape(std::string_view s, bool fragment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because a byte above 0x7F could be negative as a char and index before kHex. Byte
  // 0xC3 becomes "%C3".
  for (unsigned char c : s) {
    if (ShouldEscape(char(c), fragment)) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(char(c));
    }
  }
  return out;
}

base::Error ParseErr(std::string_view text, const base::Error& err) {
  return base::Errorf("parse %q: %w", text, err);
}

}  // namespace

base::Error ParseURI(std::string_view text, URI* out) {
  URI u;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return ParseErr(text, base::New("net/url: invalid control character in URL"));
    }
  }
  std::string_view rest = text;
  // The fragment goes first, so a ':' or '?' inside it is not taken for a scheme or a query.
  if (size_t h = rest.find('#'); h != std::string_view::npos) {
    if (auto err = Unescape(rest.substr(h + 1), &u.Fragment)) return ParseErr(text, err);
    rest = rest.substr(0, h);
  }
  // A scheme: a letter, then letters, digits, "+", "-" or ".", up to ":".
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter) continue;
    if (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) continue;
    if (c == ':') {
      if (i == 0) return ParseErr(text, base::New("missing protocol scheme"));
      u.Scheme = base::ToLowerASCII(rest.substr(0, i));
      rest = rest.substr(i + 1);
    }
    break;
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    u.RawQuery = std::string(rest.substr(q + 1));
    // Remembers a '?' with nothing after it, which an empty RawQuery alone would lose.
    u.ForceQuery = u.RawQuery.empty();
    rest = rest.substr(0, q);
  }
  // "urn:a:b" ends here with Opaque "a:b" and an empty Path, and no escapes are decoded.
  if (!u.Scheme.empty() && !rest.starts_with("/")) {
    u.Opaque = std::string(rest);
    *out = std::move(u);
    return {};
  }
  if (u.Scheme.empty()) {
    size_t colon = rest.find(':');
    size_t slash = rest.find('/');
    // Catches text like "1a:b", which has no valid scheme. "./a:b" passes, as its slash comes
    // before the colon.
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
      return ParseErr(text, base::New("first path segment in URL cannot contain colon"));
    }
  }
  if (rest.starts_with("//")) {
    rest = rest.substr(2);
    size_t slash = rest.find('/');
    u.Host = std::string(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  if (auto err = Unescape(rest, &u.Path)) return ParseErr(text, err);
  *out = std::move(u);
  return {};
}

std::string URI::String() const {
  std::string s;
  if (!Scheme.empty()) s += Scheme + ":";
  if (!Opaque.empty()) {
    s += Opaque;
  } else {
    if (!Scheme.empty() || !Host.empty()) {
      if (!Host.empty() || !Path.empty()) s += "//";
      s += Host;
    }
    if (!Path.empty() && Path[0] != '/' && !Host.empty()) s += "/";
    s += Escape(Path, false);
  }
  if (ForceQuery || !RawQuery.empty()) s += "?" + RawQuery;
  if (!Fragment.empty()) s += "#" + Escape(Fragment, true);
  return s;
}

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path[0] == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view seg = path.substr(i, j - i);
    i = j + 1;
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      // A ".." removes the segment before it, but not another kept "..". With nothing to remove it
      // is dropped from a rooted path and kept in a relative one: "/../a" gives "/a", while "../a"
      // stays.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(seg);
      }
      continue;
    }
    parts.push_back(seg);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out.push_back('/');
    out += parts[k];
  }
  if (out.empty()) return ".";
  return out;
}

}  // namespace norq::openapi3
