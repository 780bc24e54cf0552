/*
 * Computes the headers that authenticate an HTTP request to AWS. SignRequest takes the URL apart,
 * adds the date and token headers to the request and passes a copy of its headers to Sign. Sign
 * writes the request in one canonical form, hashes that into the string to sign, and signs it with
 * a key derived from the secret, date, region and service. The server rebuilds the same text, so a
 * difference in order, case, blanks or escaping gives another signature.
 */
#include "cloud/aws/sigv4.h"

#include <algorithm>
#include <map>
#include <vector>

#include "base/ascii.h"
#include "base/gofmt.h"
#include "cloud/crypto/crypto.h"
#include "neturl/escape.h"

namespace norq::cloud::aws {

namespace {

// Trims and collapses runs of blanks into one.
std::string CanonicalValue(std::string_view v) {
  std::string out;
  bool blank = false;
  for (char c : v) {
    if (c == ' ' || c == '\t') {
      // Holds a blank back until a further character comes: leading ones are dropped because out
      // is still empty, trailing ones because nothing follows. "  a \t b " gives "a b".
      blank = !out.empty();
      continue;
    }
    if (blank) out.push_back(' ');
    blank = false;
    out.push_back(c);
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX escapes, and "+" as a blank in query parts.
std::string Unescape(std::string_view s, bool query = true) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // The bound makes sure both digits exist; a broken escape such as "%4" or "%zz" is copied as
    // it stands.
    if (s[i] == '%' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2])));
      i += 2;
    } else if (query && s[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Decodes before encoding so that an escape already in the query is not escaped twice, and writes
// a name without "=" as "name=". "b=2&a=x+y" becomes "a=x%20y&b=2".
std::string CanonicalQuery(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t start = 0;
  // After a trailing "&" start equals size(), which substr accepts; the empty part is then
  // skipped.
  while (start <= query.size() && !query.empty()) {
    size_t amp = query.find('&', start);
    std::string_view part = query.substr(start, amp == std::string_view::npos ? amp : amp - start);
    if (!part.empty()) {
      size_t eq = part.find('=');
      std::string name = Unescape(part.substr(0, eq));
      std::string value = eq == std::string_view::npos ? "" : Unescape(part.substr(eq + 1));
      pairs.emplace_back(neturl::PercentEncode(name), neturl::PercentEncode(value));
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  // Sorts the encoded forms, as Signature Version 4 requires; equal names are ordered by value.
  std::sort(pairs.begin(), pairs.end());
  std::string out;
  for (const auto& [k, v] : pairs) {
    if (!out.empty()) out.push_back('&');
    out += k + "=" + v;
  }
  return out;
}

std::string DateOnly(const base::Time& when) { return AmzDate(when).substr(0, 8); }

}  // namespace

std::string AmzDate(const base::Time& when) {
  base::Time::Civil c = when.UTC().Date();
  return base::Sprintf("%04d%02d%02dT%02d%02d%02dZ", c.year, int64_t(c.month), int64_t(c.day),
                       int64_t(c.hour), int64_t(c.minute), int64_t(c.second));
}

Signature Sign(const SigningInput& in, const Credentials& creds, std::string_view region,
               std::string_view service, const base::Time& when) {
  // The map orders the lower-cased names, which both the header lines and the signed list must
  // follow.
  std::map<std::string, std::string> headers;
  for (const auto& [name, value] : in.headers) {
    std::string key = base::ToLowerASCII(name);
    std::string v = CanonicalValue(value);
    auto [it, fresh] = headers.emplace(key, v);
    if (!fresh) it->second += "," + v;
  }
  std::string canonical_headers;
  std::string signed_headers;
  for (const auto& [k, v] : headers) {
    canonical_headers += k + ":" + v + "\n";
    if (!signed_headers.empty()) signed_headers.push_back(';');
    signed_headers += k;
  }
  std::string path = in.path.empty() ? "/" : in.path;
  Signature s;
  // Each header line already ends in a newline, so the extra one leaves the blank line the format
  // wants before the signed list. The path is decoded with "+" left as a plus sign.
  s.canonical_request = in.method + "\n" + neturl::PercentEncode(Unescape(path, false), true) +
                        "\n" + CanonicalQuery(in.query) + "\n" + canonical_headers + "\n" +
                        signed_headers + "\n" + crypto::Hex(crypto::Sha256(in.payload));
  const std::string date = DateOnly(when);
  const std::string scope =
      date + "/" + std::string(region) + "/" + std::string(service) + "/aws4_request";
  s.string_to_sign = "AWS4-HMAC-SHA256\n" + AmzDate(when) + "\n" + scope + "\n" +
                     crypto::Hex(crypto::Sha256(s.canonical_request));
  // Each HMAC result, in raw bytes, is the key of the next, so the final key holds for one day,
  // region and service: the same ones that scope names.
  std::string key = crypto::HmacSha256("AWS4" + creds.SecretAccessKey, date);
  key = crypto::HmacSha256(key, region);
  key = crypto::HmacSha256(key, service);
  key = crypto::HmacSha256(key, "aws4_request");
  s.authorization = "AWS4-HMAC-SHA256 Credential=" + creds.AccessKeyID + "/" + scope +
                    ", SignedHeaders=" + signed_headers +
                    ", Signature=" + crypto::Hex(crypto::HmacSha256(key, s.string_to_sign));
  return s;
}

base::Error SignRequest(httpclient::Request* req, const Credentials& creds, std::string_view region,
                        std::string_view service, const base::Time& when) {
  // Split the URL into host (with a port that is not the scheme's default,
  // as the Host header carries it), path and query.
  const std::string& url = req->url;
  size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return base::Errorf("invalid URL %q", url);
  const std::string scheme = base::ToLowerASCII(url.substr(0, scheme_end));
  size_t host_start = scheme_end + 3;
  size_t path_start = url.find_first_of("/?", host_start);
  std::string host = url.substr(
      host_start, path_start == std::string::npos ? std::string::npos : path_start - host_start);
  if ((scheme == "https" && host.ends_with(":443")) ||
      (scheme == "http" && host.ends_with(":80"))) {
    host = host.substr(0, host.rfind(':'));
  }
  std::string rest = path_start == std::string::npos ? "/" : url.substr(path_start);
  size_t q = rest.find('?');
  SigningInput in;
  in.method = req->method;
  in.path = q == std::string::npos ? rest : rest.substr(0, q);
  in.query = q == std::string::npos ? "" : rest.substr(q + 1);
  in.payload = req->body;
  // These go in before the headers are copied, so that they are signed. The host is added to the
  // copy alone, and Authorization comes last since it cannot cover itself. Sign a request once: a
  // second call would append another set.
  req->headers.emplace_back("X-Amz-Date", AmzDate(when));
  if (!creds.SessionToken.empty())
    req->headers.emplace_back("X-Amz-Security-Token", creds.SessionToken);
  in.headers = req->headers;
  in.headers.emplace_back("host", host);
  req->headers.emplace_back("Authorization", Sign(in, creds, region, service, when).authorization);
  return base::Error();
}

}  // namespace norq::cloud::aws
