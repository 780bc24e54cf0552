/*
 * Builds a signed but unsent STS request and returns it as URL-encoded JSON text. AWSSubjectToken
 * settles the region first and the keys second, because signing needs both, and each step asks the
 * metadata service only when the environment does not supply what it needs. One Metadata object
 * serves both steps, so a session token fetched for the first lookup is reused by the later ones.
 * The same URL string is signed and then written into the JSON, so the receiver can replay the
 * request that the signature belongs to.
 */
#include "cloud/google/aws_subject_token.h"

#include <algorithm>
#include <cstdlib>

#include "base/ascii.h"
#include "base/env.h"
#include "base/gofmt.h"
#include "cloud/aws/credentials.h"
#include "cloud/aws/sigv4.h"
#include "encoding/json/string_codec.h"

namespace norq::cloud::google {

namespace {

using encoding::json::Document;

constexpr char kDefaultVerificationURL[] =
    "https://sts.{region}.amazonaws.com?Action=GetCallerIdentity&Version=2011-06-15";

// Go's url.QueryEscape.
std::string QueryEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 0x7F: 0xC3 indexes 12 and 3 and
  // gives "%C3". A space becomes "+", so a literal plus has to leave through the last branch as
  // "%2B".
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return out;
}

// Holds references to the context, client and source, so it must not outlive them; AWSSubjectToken
// keeps it on the stack for one call.
class Metadata {
 public:
  Metadata(const base::Context& ctx, const httpclient::Client& http, const Document& source)
      : ctx_(ctx), http_(http), source_(source) {}

  base::Error Get(const std::string& url, std::string* body) {
    httpclient::Request req{"GET", url, {}, ""};
    if (auto err = SessionHeader(&req.headers)) return err;
    httpclient::Response resp;
    if (auto err = http_.Do(ctx_, req, &resp)) return err;
    if (resp.status != 200) {
      return base::Errorf("aws metadata %s answered status %d", url, int64_t(resp.status));
    }
    *body = resp.body;
    return base::Error();
  }

 private:
  // Without a token URL no header is added and the request goes out plain. Otherwise the first
  // call fetches the token, asking for 300 seconds of life, and later calls send the stored one.
  base::Error SessionHeader(httpclient::Headers* headers) {
    const std::string url = source_.StringMember("imdsv2_session_token_url");
    if (url.empty()) return base::Error();
    if (token_.empty()) {
      httpclient::Request req{"PUT", url, {{"X-aws-ec2-metadata-token-ttl-seconds", "300"}}, ""};
      httpclient::Response resp;
      if (auto err = http_.Do(ctx_, req, &resp)) return err;
      if (resp.status != 200 || resp.body.empty()) {
        return base::Errorf("aws metadata session token answered status %d", int64_t(resp.status));
      }
      token_ = resp.body;
    }
    headers->emplace_back("X-aws-ec2-metadata-token", token_);
    return base::Error();
  }

  const base::Context& ctx_;
  const httpclient::Client& http_;
  const Document& source_;
  std::string token_;
};

base::Error Region(Metadata& md, const Document& source, std::string* out) {
  *out = base::Getenv("AWS_REGION");
  if (out->empty()) *out = base::Getenv("AWS_DEFAULT_REGION");
  if (!out->empty()) return base::Error();
  const std::string url = source.StringMember("region_url");
  if (url.empty()) return base::New("aws credential source has no region_url and no AWS_REGION");
  std::string zone;
  if (auto err = md.Get(url, &zone)) return err;
  // Trimming has to come before the cut: with "eu-west-1a\n" the newline, not the zone letter,
  // would be the last character removed.
  zone = std::string(base::TrimASCII(zone, " \t\r\n"));
  // The metadata service names the availability zone ("eu-west-1a"); the
  // region is that without its last letter.
  if (zone.size() < 2) return base::Errorf("aws metadata returned the zone %q", zone);
  *out = zone.substr(0, zone.size() - 1);
  return base::Error();
}

// The environment wins only when both the key ID and the secret are set. Otherwise the metadata
// answer replaces the whole struct, so a session token left in the environment is not mixed with
// keys from elsewhere.
base::Error Keys(Metadata& md, const Document& source, aws::Credentials* out) {
  out->AccessKeyID = base::Getenv("AWS_ACCESS_KEY_ID");
  out->SecretAccessKey = base::Getenv("AWS_SECRET_ACCESS_KEY");
  out->SessionToken = base::Getenv("AWS_SESSION_TOKEN");
  if (!out->AccessKeyID.empty() && !out->SecretAccessKey.empty()) return base::Error();
  std::string url = source.StringMember("url");
  if (url.empty()) return base::New("aws credential source has no url and no AWS_ACCESS_KEY_ID");
  while (!url.empty() && url.back() == '/') url.pop_back();
  std::string role;
  if (auto err = md.Get(url, &role)) return err;
  // Only the first line of the answer counts; without a newline, find gives npos and substr keeps
  // the whole text.
  role = std::string(base::TrimASCII(role.substr(0, role.find('\n')), " \t\r\n"));
  if (role.empty()) return base::New("aws metadata names no role");
  std::string body;
  // Trailing slashes were stripped from url above, so exactly one slash separates it from the
  // role.
  if (auto err = md.Get(url + "/" + role, &body)) return err;
  Document doc;
  if (Document::Parse(body, &doc) || doc.type() != Document::Type::kObject) {
    return base::New("aws metadata credentials are not a JSON object");
  }
  *out = aws::Credentials{doc.StringMember("AccessKeyId"),
                          doc.StringMember("SecretAccessKey"),
                          doc.StringMember("Token"),
                          "aws metadata",
                          false,
                          {}};
  if (out->AccessKeyID.empty() || out->SecretAccessKey.empty()) {
    return base::New("aws metadata credentials hold no keys");
  }
  return base::Error();
}

}  // namespace

base::Error AWSSubjectToken(const base::Context& ctx, const httpclient::Client& metadata,
                            const Document& source, const std::string& audience, std::string* out) {
  Metadata md(ctx, metadata, source);
  std::string region;
  if (auto err = Region(md, source, &region)) return err;
  aws::Credentials creds;
  if (auto err = Keys(md, source, &creds)) return err;
  std::string url = source.StringMember("regional_cred_verification_url");
  if (url.empty()) url = kDefaultVerificationURL;
  // The 8 is the length of "{region}". With the region eu-west-1, the host part
  // "sts.{region}.amazonaws.com" becomes "sts.eu-west-1.amazonaws.com".
  for (size_t at; (at = url.find("{region}")) != std::string::npos;) {
    url.replace(at, 8, region);
  }
  // The audience header is in the request before SignRequest runs; added later, it could not be
  // part of what is signed.
  httpclient::Request req{"POST", url, {{"x-goog-cloud-target-resource", audience}}, ""};
  if (auto err = aws::SignRequest(&req, creds, region, "sts", base::Time::Now())) return err;
  std::vector<std::pair<std::string, std::string>> headers;
  for (const auto& [k, v] : req.headers) {
    headers.emplace_back(k == "Authorization" ? k : base::ToLowerASCII(k), v);
  }
  // The host ends at the first "/" or "?". The question mark matters because the default URL has a
  // query but no path.
  std::string host = url.substr(url.find("://") + 3);
  host = host.substr(0, host.find_first_of("/?"));
  headers.emplace_back("host", host);
  // Sorting makes the output order independent of the order in which headers were added. Upper
  // case sorts first in ASCII, so "Authorization" precedes the lower-cased names.
  std::sort(headers.begin(), headers.end());
  std::string json = "{\"url\":";
  encoding::json::AppendQuoted(json, url, true);
  json += ",\"method\":\"POST\",\"headers\":[";
  for (size_t i = 0; i < headers.size(); ++i) {
    if (i) json += ",";
    json += "{\"key\":";
    encoding::json::AppendQuoted(json, headers[i].first, true);
    json += ",\"value\":";
    encoding::json::AppendQuoted(json, headers[i].second, true);
    json += "}";
  }
  json += "]}";
  *out = QueryEscape(json);
  return base::Error();
}

}  // namespace norq::cloud::google
