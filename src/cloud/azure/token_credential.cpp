/*
 * Obtains Azure access tokens for several kinds of identity and caches them. Callers enter through
 * TokenCredential::GetToken, which answers from its per-scope cache or calls the subclass's
 * FetchToken while holding the credential's lock. The secret, certificate and workload credentials
 * differ in the proof they add to the form that ConfidentialToken posts, whereas
 * ManagedIdentityCredential queries an endpoint offered by the platform. Each path ends in
 * ReadToken, which turns the HTTP answer into an AccessToken or an error.
 */
#include "cloud/azure/token_credential.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/env.h"
#include "base/gofmt.h"
#include "encoding/json/document.h"
#include "encoding/json/string_codec.h"
#include "neturl/escape.h"

namespace norq::cloud::azure {

namespace {

using encoding::json::Document;

constexpr char kPublicAuthority[] = "https://login.microsoftonline.com";
// A link-local address, answered by the host of the virtual machine, hence plain http.
constexpr char kIMDS[] = "http://169.254.169.254/metadata/identity/oauth2/token";
// A cached token must outlive this margin to be handed out, which leaves the caller time to use
// it.
constexpr base::Duration kRefreshMargin = base::kMinute * 5;

// Reads a top-level field as text. Numbers are accepted beside strings because a field such as
// expires_in may come as 3599 or "3599"; a missing field, another type or a non-object document
// gives "".
std::string Str(const Document& d, std::string_view key) {
  const Document* v = d.type() == Document::Type::kObject ? d.Find(key) : nullptr;
  if (v == nullptr) return "";
  return v->type() == Document::Type::kString || v->type() == Document::Type::kNumber ? v->Text()
                                                                                      : "";
}

std::string Quote(std::string_view s) {
  std::string out;
  encoding::json::AppendQuoted(out, s, false);
  return out;
}

// The resource of a scope: "https://vault.azure.net/.default" names
// "https://vault.azure.net".
std::string Resource(const std::string& scope) {
  // A scope without this suffix is passed on unchanged.
  constexpr std::string_view kSuffix = "/.default";
  return scope.ends_with(kSuffix) ? scope.substr(0, scope.size() - kSuffix.size()) : scope;
}

// Reads a token answer; a failure names the endpoint's error code and
// description only.
base::Error ReadToken(const char* credential, const httpclient::Response& resp, AccessToken* out) {
  // The parse result is dropped on purpose: an error status must be reported whether or not its
  // body is JSON, and a success without a readable token is caught by the access_token check.
  Document doc;
  (void)Document::Parse(resp.body, &doc);
  if (resp.status / 100 != 2) {
    std::string code = Str(doc, "error");
    // The code comes in two shapes: {"error":"invalid_client"} is found by the lookup above, while
    // {"error":{"code":"..."}} gives "" there and is opened here.
    if (code.empty() && doc.type() == Document::Type::kObject) {
      if (const Document* e = doc.Find("error"); e) code = Str(*e, "code");
    }
    std::string desc = Str(doc, "error_description");
    std::string msg =
        base::Sprintf("%s: authentication failed: status %d", credential, int64_t(resp.status));
    if (!code.empty()) msg += ": " + code;
    if (!desc.empty()) msg += ": " + desc;
    return base::New(msg);
  }
  AccessToken t;
  t.Token = Str(doc, "access_token");
  if (t.Token.empty()) return base::Errorf("%s: the answer holds no access_token", credential);
  // expires_on (seconds since the epoch) from managed identity,
  // expires_in (seconds from now) from the token endpoint.
  if (std::string on = Str(doc, "expires_on"); !on.empty()) {
    t.ExpiresOn = base::Time::Unix(std::atoll(on.c_str()), 0);
  } else {
    // With expires_in of 3600 the token expires an hour from now. A missing field reads as 0, so
    // the token counts as expired at once: it is still returned to this caller, but GetToken
    // fetches again next time.
    t.ExpiresOn = base::Time::Now().Add(base::kSecond * std::atoll(Str(doc, "expires_in").c_str()));
  }
  *out = t;
  return base::Error();
}

// Posts the client-credentials form shared by three credentials. secret_fields carries the part
// that proves the client's identity, either a client_secret or a client_assertion with its type.
// The credential's name prefixes each error, and %w keeps the transport error underneath reachable
// for callers.
base::Error ConfidentialToken(const base::Context& ctx, const httpclient::Client& http,
                              const char* credential, const std::string& tenant,
                              const std::string& client_id, const std::string& scope,
                              std::vector<std::pair<std::string, std::string>> secret_fields,
                              AccessToken* out) {
  std::vector<std::pair<std::string, std::string>> form = {
      {"client_id", client_id}, {"grant_type", "client_credentials"}, {"scope", scope}};
  for (auto& f : secret_fields) form.push_back(std::move(f));
  const std::string url = AuthorityHost() + "/" + tenant + "/oauth2/v2.0/token";
  // FormEncode escapes the values, which matters for secrets holding characters such as '&' or '+'
  // that have a meaning in a form body.
  httpclient::Request req{"POST",
                          url,
                          {{"Content-Type", "application/x-www-form-urlencoded"}},
                          neturl::FormEncode(form)};
  httpclient::Response resp;
  if (auto err = http.Do(ctx, req, &resp)) return base::Errorf("%s: %w", credential, err);
  return ReadToken(credential, resp, out);
}

// Built apart from the caller's HTTP client, so that its longer time-outs or retries do not apply
// when no metadata endpoint answers.
httpclient::Client MetadataClient() {
  httpclient::Options o;
  o.timeout = base::kSecond;
  o.max_attempts = 2;
  o.first_retry_wait = base::kMillisecond * 100;
  return httpclient::Client(o);
}

}  // namespace

// The lock stays held during FetchToken, so threads asking for the same scope wait and then find
// the new token in the cache instead of each fetching one. Requests for other scopes on this
// credential wait too. A failed fetch leaves both the cache and *out as they were. FetchToken must
// not call GetToken on the same object, as the mutex is not recursive.
base::Error TokenCredential::GetToken(const base::Context& ctx, const std::string& scope,
                                      AccessToken* out) {
  std::lock_guard lock(mu_);
  // With a margin of five minutes, a token expiring at 12:00 is served until just before 11:55;
  // from then on the call falls through to a fetch.
  if (auto it = cache_.find(scope);
      it != cache_.end() && base::Time::Now().Add(kRefreshMargin).Before(it->second.ExpiresOn)) {
    *out = it->second;
    return base::Error();
  }
  AccessToken fresh;
  if (auto err = FetchToken(ctx, scope, &fresh)) return err;
  cache_[scope] = fresh;
  *out = fresh;
  return base::Error();
}

std::string AuthorityHost() {
  std::string host = base::Getenv("AZURE_AUTHORITY_HOST");
  if (host.empty()) host = kPublicAuthority;
  while (!host.empty() && host.back() == '/') host.pop_back();
  return host;
}

ClientSecretCredential::ClientSecretCredential(std::string tenant_id, std::string client_id,
                                               std::string secret, httpclient::Client http)
    : tenant_id_(std::move(tenant_id)),
      client_id_(std::move(client_id)),
      secret_(std::move(secret)),
      http_(std::move(http)) {}

base::Error ClientSecretCredential::FetchToken(const base::Context& ctx, const std::string& scope,
                                               AccessToken* out) {
  return ConfidentialToken(ctx, http_, "ClientSecretCredential", tenant_id_, client_id_, scope,
                           {{"client_secret", secret_}}, out);
}

// The bundle must hold a key and at least one certificate, since FetchToken dereferences both
// without a check. A bundle from a successful ParseCertificates meets this.
ClientCertificateCredential::ClientCertificateCredential(std::string tenant_id,
                                                         std::string client_id,
                                                         crypto::CertificateBundle bundle,
                                                         httpclient::Client http)
    : tenant_id_(std::move(tenant_id)),
      client_id_(std::move(client_id)),
      bundle_(std::move(bundle)),
      http_(std::move(http)) {}

// Proves the client's identity with a JWT signed by the certificate's private key, so the key
// itself is not sent. A new assertion is built for each fetch.
base::Error ClientCertificateCredential::FetchToken(const base::Context& ctx,
                                                    const std::string& scope, AccessToken* out) {
  // The audience has to equal the URL that ConfidentialToken posts to; change the two together.
  const std::string aud = AuthorityHost() + "/" + tenant_id_ + "/oauth2/v2.0/token";
  const int64_t now = base::Time::Now().Unix();
  // x5t: the SHA-1 thumbprint of the leaf certificate, which the
  // application's registration knows the certificate by.
  std::string header = "{\"alg\":\"RS256\",\"typ\":\"JWT\",\"x5t\":" +
                       Quote(crypto::Base64URL(crypto::Sha1(bundle_.certificates_der.front()))) +
                       "}";
  // The assertion lives ten minutes: issued at 1000, it has iat and nbf 1000 and exp 1600. Issuer
  // and subject are both the client, which vouches for itself, and jti is 16 random bytes as 32
  // hex digits, so that no two assertions are alike.
  std::string claims =
      "{\"aud\":" + Quote(aud) + base::Sprintf(",\"exp\":%d,\"iat\":%d", now + 600, now) +
      ",\"iss\":" + Quote(client_id_) + ",\"jti\":" + Quote(crypto::Hex(crypto::RandomBytes(16))) +
      base::Sprintf(",\"nbf\":%d", now) + ",\"sub\":" + Quote(client_id_) + "}";
  std::string assertion;
  if (auto err = crypto::SignJWT(*bundle_.key, header, claims, &assertion)) {
    return base::Errorf("ClientCertificateCredential: %w", err);
  }
  return ConfidentialToken(
      ctx, http_, "ClientCertificateCredential", tenant_id_, client_id_, scope,
      {{"client_assertion", assertion},
       {"client_assertion_type", "urn:ietf:params:oauth:client-assertion-type:jwt-bearer"}},
      out);
}

WorkloadIdentityCredential::WorkloadIdentityCredential(std::string tenant_id, std::string client_id,
                                                       std::string token_file,
                                                       httpclient::Client http)
    : tenant_id_(std::move(tenant_id)),
      client_id_(std::move(client_id)),
      token_file_(std::move(token_file)),
      http_(std::move(http)) {}

// The file is opened here and not in the constructor, so a missing file shows up as an error of
// the first token request.
base::Error WorkloadIdentityCredential::FetchToken(const base::Context& ctx,
                                                   const std::string& scope, AccessToken* out) {
  std::ifstream f(token_file_, std::ios::binary);
  if (!f)
    return base::Errorf("WorkloadIdentityCredential: cannot read the token file %q", token_file_);
  std::stringstream ss;
  ss << f.rdbuf();
  std::string assertion = ss.str();
  // A line end left by whatever wrote the file is not part of the token and would be sent as part
  // of the assertion.
  while (!assertion.empty() && (assertion.back() == '\n' || assertion.back() == '\r'))
    assertion.pop_back();
  return ConfidentialToken(
      ctx, http_, "WorkloadIdentityCredential", tenant_id_, client_id_, scope,
      {{"client_assertion", assertion},
       {"client_assertion_type", "urn:ietf:params:oauth:client-assertion-type:jwt-bearer"}},
      out);
}

ManagedIdentityCredential::ManagedIdentityCredential(std::string client_id)
    : client_id_(std::move(client_id)) {}

// Uses no secret of its own: the platform knows the caller. As TenantID is not overridden and
// stays empty, SecretsClient skips its tenant comparison for this credential.
base::Error ManagedIdentityCredential::FetchToken(const base::Context& ctx,
                                                  const std::string& scope, AccessToken* out) {
  // These endpoints take a resource, not a scope, so the "/.default" suffix has to go.
  const std::string resource = Resource(scope);
  httpclient::Request req;
  const std::string endpoint = base::Getenv("IDENTITY_ENDPOINT");
  const std::string secret_header = base::Getenv("IDENTITY_HEADER");
  // Both variables are needed; with only one of them set, the request goes to the metadata
  // service.
  if (!endpoint.empty() && !secret_header.empty()) {
    req.url = endpoint + "?api-version=2019-08-01&resource=" + neturl::PercentEncode(resource);
    if (!client_id_.empty()) req.url += "&client_id=" + neturl::PercentEncode(client_id_);
    req.headers = {{"X-IDENTITY-HEADER", secret_header}};
  } else {
    // GCC 12 at -O2 warns falsely (-Warray-bounds) on + of a string made
    // from a constant; append builds the same string unwarned.
    req.url = std::string(kIMDS).append("?api-version=2018-02-01&resource=") +
              neturl::PercentEncode(resource);
    if (!client_id_.empty()) req.url += "&client_id=" + neturl::PercentEncode(client_id_);
    // The metadata service refuses requests without this header, which keeps out requests merely
    // forwarded or redirected to it.
    req.headers = {{"Metadata", "true"}};
  }
  httpclient::Response resp;
  // Only a failure of the exchange itself gets this text; an answer with an error status goes on
  // to ReadToken.
  if (auto err = MetadataClient().Do(ctx, req, &resp)) {
    return base::Errorf("ManagedIdentityCredential: no managed identity endpoint is available: %w",
                        err);
  }
  return ReadToken("ManagedIdentityCredential", resp, out);
}

}  // namespace norq::cloud::azure
