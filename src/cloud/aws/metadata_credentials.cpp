/*
 * Fetches credentials from the endpoint of the machine or container. The instance provider makes
 * three requests, each needing the one before: a session token, the role's name, then that role's
 * credentials. The container provider needs a single GET. Both hand the body to the same reader,
 * which fills the caller's Credentials only after the whole document has passed its checks.
 */
#include "cloud/aws/metadata_credentials.h"

#include "base/gofmt.h"
#include "encoding/json/document.h"
#include "neturl/escape.h"

namespace norq::cloud::aws {

namespace {

using encoding::json::Document;

// The JSON credential document both endpoints answer with.
base::Error ReadCredentialDocument(const std::string& body, const char* source, Credentials* out) {
  Document doc;
  if (auto err = Document::Parse(body, &doc)) {
    return base::Errorf("%s: invalid credentials document: %w", source, err);
  }
  // A document without a Code is accepted; one that has it must say "Success", since otherwise the
  // service is reporting why it has no keys to give.
  std::string code = doc.StringMember("Code");
  if (!code.empty() && code != "Success") {
    return base::Errorf("%s: credentials not available: %s", source, code);
  }
  Credentials c;
  c.AccessKeyID = doc.StringMember("AccessKeyId");
  c.SecretAccessKey = doc.StringMember("SecretAccessKey");
  c.SessionToken = doc.StringMember("Token");
  c.Source = source;
  if (c.AccessKeyID.empty() || c.SecretAccessKey.empty()) {
    return base::Errorf("%s: credentials document holds no keys", source);
  }
  std::string expiration = doc.StringMember("Expiration");
  // Without an Expiration, CanExpire stays false and a CredentialsCache keeps the set for good.
  if (!expiration.empty()) {
    c.CanExpire = true;
    if (auto err = base::ParseRFC3339(expiration, &c.Expires)) {
      return base::Errorf("%s: invalid Expiration: %w", source, err);
    }
  }
  *out = c;
  return base::Error();
}

// Serves both as the prefix of error texts and as the Source of the credentials.
constexpr char kIMDS[] = "EC2 IMDS";

}  // namespace

// A request that nobody answers costs about 1 s + 100 ms + 1 s before it fails.
httpclient::Options MetadataHTTPOptions() {
  httpclient::Options o;
  o.timeout = base::kSecond;
  o.max_attempts = 2;
  o.first_retry_wait = base::kMillisecond * 100;
  return o;
}

InstanceMetadataProvider::InstanceMetadataProvider(httpclient::Client http)
    : http_(std::move(http)) {}

// Follows IMDSv2: a PUT opens a session, and the GETs after it must carry its token. The lifetime
// asked for, 21600 seconds, is six hours, yet the token is not kept: each call opens a session of
// its own.
base::Error InstanceMetadataProvider::Retrieve(const base::Context& ctx, Credentials* out) {
  // GCC 12 at -O2 warns falsely (-Warray-bounds) on + of a string made
  // from a constant; append builds the same string unwarned.
  httpclient::Request token_req{"PUT",
                                std::string(kIMDSEndpoint).append("/latest/api/token"),
                                {{"X-aws-ec2-metadata-token-ttl-seconds", "21600"}},
                                ""};
  httpclient::Response resp;
  if (auto err = http_.Do(ctx, token_req, &resp)) {
    return base::Errorf("no EC2 IMDS role found, instance metadata service unreachable: %w", err);
  }
  if (resp.status != 200) {
    return base::Errorf("%s: session token request answered status %d", kIMDS,
                        int64_t(resp.status));
  }
  // The whole body of the PUT's answer is the token, with no document around it.
  const httpclient::Headers auth = {{"X-aws-ec2-metadata-token", resp.body}};
  const std::string base =
      std::string(kIMDSEndpoint).append("/latest/meta-data/iam/security-credentials/");
  if (auto err = http_.Do(ctx, {"GET", base, auth, ""}, &resp))
    return base::Errorf("%s: %w", kIMDS, err);
  if (resp.status != 200) {
    return base::Errorf("no EC2 IMDS role found, status %d", int64_t(resp.status));
  }
  // The listing has one role name to a line and the first is taken: "app\nother" gives "app".
  // Without a newline, find returns npos and substr keeps the whole text.
  std::string role = resp.body.substr(0, resp.body.find('\n'));
  if (role.empty()) return base::New("no EC2 IMDS role found");
  // The role becomes a segment of the path, so it is escaped before it is appended.
  if (auto err = http_.Do(ctx, {"GET", base + neturl::PercentEncode(role), auth, ""}, &resp)) {
    return base::Errorf("%s: %w", kIMDS, err);
  }
  if (resp.status != 200) {
    return base::Errorf("%s: credentials request answered status %d", kIMDS, int64_t(resp.status));
  }
  return ReadCredentialDocument(resp.body, kIMDS, out);
}

ContainerCredentialsProvider::ContainerCredentialsProvider(std::string url,
                                                           std::string authorization,
                                                           httpclient::Client http)
    : url_(std::move(url)), authorization_(std::move(authorization)), http_(std::move(http)) {}

base::Error ContainerCredentialsProvider::Retrieve(const base::Context& ctx, Credentials* out) {
  httpclient::Request req{"GET", url_, {{"Accept", "application/json"}}, ""};
  // An empty authorization sends no header at all, rather than one with an empty value.
  if (!authorization_.empty()) req.headers.emplace_back("Authorization", authorization_);
  httpclient::Response resp;
  if (auto err = http_.Do(ctx, req, &resp)) {
    return base::Errorf("container credentials endpoint: %w", err);
  }
  if (resp.status != 200) {
    return base::Errorf("container credentials endpoint answered status %d", int64_t(resp.status));
  }
  return ReadCredentialDocument(resp.body, "container credentials", out);
}

}  // namespace norq::cloud::aws
