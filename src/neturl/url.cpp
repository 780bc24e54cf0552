/*
 * Splits a URL from the outside in: ParseURL refuses control characters, cuts off the fragment,
 * then the scheme, then the query, and reads what is left as authority and path. Each cut narrows
 * the view rest, so the order decides which delimiter wins. SplitScheme and CheckHost return bare
 * reasons, which ParseURL wraps with the quoted text. Hostname and Port later split the stored
 * Host on demand.
 */
#include "neturl/url.h"

#include "base/ascii.h"
#include "base/gofmt.h"

namespace norq::neturl {

namespace {

bool Alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool Digit(char c) { return c >= '0' && c <= '9'; }

// Go's getScheme: "" and the whole text when it has no scheme.
base::Error SplitScheme(std::string_view raw, std::string* scheme, std::string_view* rest) {
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (Alpha(c)) continue;
    if (Digit(c) || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return base::New("missing protocol scheme");
      *scheme = std::string(raw.substr(0, i));
      *rest = raw.substr(i + 1);
      return base::Error();
    }
    break;
  }
  scheme->clear();
  *rest = raw;
  return base::Error();
}

// Expects the authority without userinfo. An empty host passes, and so does an empty port as in
// "h:", since there is no character to refuse.
base::Error CheckHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return base::New("missing ']' in host");
    std::string_view after = host.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return base::Errorf("invalid port %q after host", std::string(after));
      for (char c : after.substr(1)) {
        if (!Digit(c)) return base::Errorf("invalid port %q after host", std::string(after));
      }
    }
    return base::Error();
  }
  if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    // port keeps its colon, so the error for "h:x" quotes ":x".
    std::string_view port = host.substr(colon);
    for (char c : port.substr(1)) {
      if (!Digit(c)) return base::Errorf("invalid port %q after host", std::string(port));
    }
  }
  for (char c : host) {
    if (c == ' ' || c == '<' || c == '>' || c == '"' || c == '{' || c == '}' || c == '|' ||
        c == '\\' || c == '^' || c == '`') {
      return base::Errorf("invalid character %q in host name", std::string(1, c));
    }
  }
  return base::Error();
}

}  // namespace

std::string URL::Hostname() const {
  if (!Host.empty() && Host[0] == '[') {
    size_t close = Host.find(']');
    // For "[fd00:ec2::254]:80" the bracket closes at 14, so 13 characters are taken from position
    // 1.
    return Host.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  size_t colon = Host.rfind(':');
  return colon == std::string::npos ? Host : Host.substr(0, colon);
}

std::string URL::Port() const {
  size_t close = Host.rfind(']');
  size_t colon = Host.rfind(':');
  // A last colon inside the brackets belongs to the address: "[::1]" has no port.
  if (colon == std::string::npos || (close != std::string::npos && colon < close)) return "";
  return Host.substr(colon + 1);
}

base::Error ParseURL(std::string_view text, URL* out) {
  *out = URL();
  auto fail = [&](const base::Error& why) {
    return base::Errorf("parse %q: %w", std::string(text), why);
  };
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return fail(base::New("net/url: invalid control character in URL"));
    }
  }
  std::string_view rest = text;
  // The fragment goes first, so that a "?" or ":" inside it is not taken for a query or scheme.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    out->Fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  std::string scheme;
  // SplitScheme scans its own copy of the view, so rest can serve as input and output at once.
  if (auto err = SplitScheme(rest, &scheme, &rest)) return fail(err);
  out->Scheme = base::ToLowerASCII(scheme);
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    out->RawQuery = std::string(rest.substr(q + 1));
    // Tells "/p?" from "/p", which both leave RawQuery empty.
    out->ForceQuery = out->RawQuery.empty();
    rest = rest.substr(0, q);
  }
  if (!rest.starts_with("/")) {
    if (!out->Scheme.empty()) {
      // An opaque URL ("mailto:x"): nothing more to check.
      out->Path = std::string(rest);
      return base::Error();
    }
    size_t colon = rest.find(':');
    size_t slash = rest.find('/');
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
      return fail(base::New("first path segment in URL cannot contain colon"));
    }
  }
  if ((!out->Scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    size_t slash = authority.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
    authority = authority.substr(0, slash);
    // Splits at the last "@": "a@b@h" gives the user "a@b" and the host "h". Userinfo must be gone
    // before CheckHost, or the colon of "u:p@h" would be read as a port's.
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      out->User = std::string(authority.substr(0, at));
      authority = authority.substr(at + 1);
    }
    if (auto err = CheckHost(authority)) return fail(err);
    out->Host = std::string(authority);
  }
  out->Path = std::string(rest);
  return base::Error();
}

}  // namespace norq::neturl
