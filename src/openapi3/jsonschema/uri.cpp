/*
 * Splits URI references into components, resolves them against a base and decodes percent escapes.
 * ResolveURI parses the reference first and the base only if the reference has no scheme, decides
 * which components come from which side, and has Compose join them. Paths taken from the reference
 * go through RemoveDotSegments, after Merge where they are relative to the base's directory.
 */
#include "openapi3/jsonschema/uri.h"

#include <cctype>

namespace norq::openapi3::jsonschema {

namespace {

// Views into the parsed text, which must outlive them. The has_ flags tell an empty component from
// an absent one, so that "a?" and "a" stay different.
struct Parts {
  std::string_view scheme;
  bool has_authority = false;
  std::string_view authority;
  std::string_view path;
  bool has_query = false;
  std::string_view query;
  bool has_fragment = false;
  std::string_view fragment;
};

// The length of the scheme before its ':', or 0 if there is none. In "a/b:c" the '/' ends the
// search, so the later colon doesn't count.
size_t SchemeLength(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return 0;
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == ':') return i;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return 0;
    }
  }
  return 0;
}

Parts Parse(std::string_view s) {
  Parts p;
  if (size_t n = SchemeLength(s)) {
    p.scheme = s.substr(0, n);
    s.remove_prefix(n + 1);
  }
  // The fragment is cut off first, because it may contain '?'; the query goes next, because it may
  // contain '/'. In "x#a?b" the fragment is "a?b" and there is no query.
  if (size_t h = s.find('#'); h != std::string_view::npos) {
    p.has_fragment = true;
    p.fragment = s.substr(h + 1);
    s = s.substr(0, h);
  }
  if (size_t q = s.find('?'); q != std::string_view::npos) {
    p.has_query = true;
    p.query = s.substr(q + 1);
    s = s.substr(0, q);
  }
  if (s.substr(0, 2) == "//") {
    p.has_authority = true;
    s.remove_prefix(2);
    size_t slash = s.find('/');
    p.authority = s.substr(0, slash);
    s = slash == std::string_view::npos ? std::string_view() : s.substr(slash);
  }
  p.path = s;
  return p;
}

// RFC 3986 section 5.2.4.
std::string RemoveDotSegments(std::string_view in) {
  // Moves segments from in to out, dropping the last one for each "..": for "/a/b/../c", out grows
  // to "/a/b", shrinks to "/a" and ends as "/a/c".
  std::string out;
  while (!in.empty()) {
    if (in.substr(0, 3) == "../") {
      in.remove_prefix(3);
    } else if (in.substr(0, 2) == "./") {
      in.remove_prefix(2);
    } else if (in.substr(0, 3) == "/./") {
      // Removes only "/.", leaving the next slash to open the following segment.
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.substr(0, 4) == "/../" || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      size_t last = out.rfind('/');
      // Drops the last segment along with its slash. At the root there is nothing to drop, so
      // "/../a" gives "/a".
      out.resize(last == std::string::npos ? 0 : last);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      // The search skips a leading slash, so a segment moves together with the slash before it.
      size_t next = in.find('/', in[0] == '/' ? 1 : 0);
      if (next == std::string_view::npos) next = in.size();
      out.append(in.substr(0, next));
      in.remove_prefix(next);
    }
  }
  return out;
}

std::string Merge(const Parts& base, std::string_view ref_path) {
  // Without the added slash the path would run into the authority.
  if (base.has_authority && base.path.empty()) return "/" + std::string(ref_path);
  size_t slash = base.path.rfind('/');
  if (slash == std::string_view::npos) return std::string(ref_path);
  // Replaces what follows the last slash: base "/a/b" and reference "c" give "/a/c".
  return std::string(base.path.substr(0, slash + 1)) + std::string(ref_path);
}

std::string Compose(std::string_view scheme, bool has_authority, std::string_view authority,
                    std::string_view path, bool has_query, std::string_view query,
                    bool has_fragment, std::string_view fragment) {
  std::string out;
  if (!scheme.empty()) {
    out.append(scheme);
    out.push_back(':');
  }
  if (has_authority) {
    out.append("//");
    out.append(authority);
  }
  out.append(path);
  if (has_query) {
    out.push_back('?');
    out.append(query);
  }
  if (has_fragment) {
    out.push_back('#');
    out.append(fragment);
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool HasScheme(std::string_view text) { return SchemeLength(text) != 0; }

std::string ResolveURI(std::string_view base_text, std::string_view ref_text) {
  Parts r = Parse(ref_text);
  // A reference with a scheme is complete, and the base is ignored.
  if (!r.scheme.empty()) {
    return Compose(r.scheme, r.has_authority, r.authority, RemoveDotSegments(r.path), r.has_query,
                   r.query, r.has_fragment, r.fragment);
  }
  Parts b = Parse(base_text);
  if (r.has_authority) {
    return Compose(b.scheme, true, r.authority, RemoveDotSegments(r.path), r.has_query, r.query,
                   r.has_fragment, r.fragment);
  }
  // An empty path keeps the base's path, and its query too unless the reference has one. The
  // base's fragment is never carried over: "#x" against "s:a?q#y" gives "s:a?q#x".
  if (r.path.empty()) {
    return Compose(b.scheme, b.has_authority, b.authority, b.path, r.has_query || b.has_query,
                   r.has_query ? r.query : b.query, r.has_fragment, r.fragment);
  }
  std::string path;
  if (r.path[0] == '/') {
    path = RemoveDotSegments(r.path);
  } else if (!b.has_authority && b.path.empty() && !b.scheme.empty()) {
    // A base such as "urn:x" has an opaque path: a relative path replaces it.
    path = RemoveDotSegments(r.path);
  } else {
    path = RemoveDotSegments(Merge(b, r.path));
  }
  return Compose(b.scheme, b.has_authority, b.authority, path, r.has_query, r.query, r.has_fragment,
                 r.fragment);
}

// Splits at the first '#', which goes into neither part. An empty fragment and a missing one both
// leave fragment empty.
void SplitFragment(std::string_view uri, std::string* document, std::string* fragment) {
  size_t h = uri.find('#');
  if (h == std::string_view::npos) {
    document->assign(uri);
    fragment->clear();
    return;
  }
  document->assign(uri.substr(0, h));
  fragment->assign(uri.substr(h + 1));
}

bool PercentDecode(std::string_view in, std::string* out) {
  // out is cleared before in is read, so in must not view the same string. After a failure out
  // holds what was decoded up to the bad escape.
  out->clear();
  out->reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out->push_back(in[i]);
      continue;
    }
    // Two digits must follow the '%', so "%4" at the end fails.
    if (i + 2 >= in.size()) return false;
    int hi = HexValue(in[i + 1]), lo = HexValue(in[i + 2]);
    if (hi < 0 || lo < 0) return false;
    // "%41" becomes 4 * 16 + 1 = 65, the letter A. The result is raw bytes and isn't checked to be
    // UTF-8.
    out->push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

}  // namespace norq::openapi3::jsonschema
