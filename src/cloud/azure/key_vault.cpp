/*
 * Reads and writes secrets in one Azure Key Vault over REST. GetSecret and SetSecret build a
 * request and hand it to Do, which sends it under the challenge kept from earlier calls; on a 401
 * it reads the new challenge through ParseChallenge, stores it and sends once more. Authorize
 * turns a challenge into a bearer header by asking the credential for a token of the challenge's
 * scope. An answer outside 2xx becomes a ResponseError, whose error code ErrorCodeOf digs out of
 * the JSON body.
 */
#include "cloud/azure/key_vault.h"

#include <map>

#include "base/ascii.h"
#include "base/gofmt.h"
#include "encoding/json/document.h"
#include "encoding/json/string_codec.h"
#include "neturl/escape.h"
#include "neturl/url.h"

namespace norq::cloud::azure {

namespace {

using encoding::json::Document;

// Gives "" when the body is not JSON, is not an object or has no string at error.code, so an HTML
// error page still makes a usable ResponseError. {"error":{"code":"SecretNotFound"}} gives
// "SecretNotFound".
std::string ErrorCodeOf(const std::string& body) {
  Document doc;
  if (Document::Parse(body, &doc) || doc.type() != Document::Type::kObject) return "";
  const Document* e = doc.Find("error");
  if (e == nullptr || e->type() != Document::Type::kObject) return "";
  const Document* code = e->Find("code");
  return code && code->type() == Document::Type::kString ? code->Text() : "";
}

}  // namespace

// Members are initialised in the order of their declaration: status and error code are read from
// resp before RawResponse, declared last, moves it away. A new member that reads resp must be
// declared before RawResponse.
ResponseError::ResponseError(std::string method, std::string url, httpclient::Response resp)
    : Method(std::move(method)),
      URL(std::move(url)),
      StatusCode(resp.status),
      ErrorCode(ErrorCodeOf(resp.body)),
      RawResponse(std::move(resp)) {}

std::string ResponseError::Message() const {
  std::string out = base::Sprintf("%s %s: RESPONSE %d", Method, URL, int64_t(StatusCode));
  if (!ErrorCode.empty()) out += ": " + ErrorCode;
  return out;
}

// Splits the header into key=value pairs, derives scope and tenant, and writes *out only after the
// checks have passed. The dot put before the resource's host makes the suffix match whole labels:
// "x.vault.azure.net" passes for "vault.azure.net", "myvault.azure.net" does not.
base::Error ParseChallenge(const std::string& header, const std::string& vault_host,
                           Challenge* out) {
  std::string_view h = header;
  if (h.size() < 7 || base::ToLowerASCII(h.substr(0, 7)) != "bearer ") {
    return base::New("key vault: the 401 answer holds no Bearer challenge");
  }
  std::map<std::string, std::string> params;
  h.remove_prefix(7);
  while (!h.empty()) {
    size_t eq = h.find('=');
    if (eq == std::string_view::npos) break;
    std::string key(h.substr(0, eq));
    // The separator after the previous pair is still at the front of h, so the second key of
    // a="1", resource="2" is first cut as ", resource". A key made of separators alone becomes
    // empty.
    key.erase(0, key.find_first_not_of(" ,"));
    h.remove_prefix(eq + 1);
    std::string value;
    if (!h.empty() && h.front() == '"') {
      size_t end = h.find('"', 1);
      // For "abc" in quotes the closing quote is at index 4, so 3 characters are taken from index
      // 1. Without a closing quote the rest of the header is the value.
      value = h.substr(1, end == std::string_view::npos ? end : end - 1);
      h.remove_prefix(end == std::string_view::npos ? h.size() : end + 1);
    } else {
      size_t end = h.find(',');
      value = h.substr(0, end);
      h.remove_prefix(end == std::string_view::npos ? h.size() : end);
    }
    // Lower-cased to match the lookups below whatever the header's spelling; a repeated key keeps
    // its last value.
    params[base::ToLowerASCII(key)] = value;
  }
  std::string authority =
      params.count("authorization") ? params["authorization"] : params["authorization_uri"];
  std::string scope = params["scope"];
  if (scope.empty() && !params["resource"].empty()) scope = params["resource"] + "/.default";
  neturl::URL auth_url, scope_url;
  if (authority.empty() || neturl::ParseURL(authority, &auth_url) || scope.empty() ||
      neturl::ParseURL(scope, &scope_url)) {
    return base::New("key vault: the challenge names no authority or resource");
  }
  // A vault at "x.vault.azure.net" may only ask for tokens of
  // "vault.azure.net": a token for another resource is not sent to it.
  if (!base::ToLowerASCII(vault_host).ends_with("." + base::ToLowerASCII(scope_url.Hostname()))) {
    return base::Errorf("key vault: the challenge's resource %q is not the domain of the vault %q",
                        scope_url.Hostname(), vault_host);
  }
  // The tenant is the first path segment of the authority: "/contoso/oauth2" gives "contoso", and
  // a path of slashes alone gives an empty tenant, refused below.
  std::string tenant = auth_url.Path;
  tenant.erase(0, tenant.find_first_not_of('/'));
  tenant = tenant.substr(0, tenant.find('/'));
  if (tenant.empty()) return base::New("key vault: the challenge's authority names no tenant");
  *out = Challenge{scope, tenant};
  return base::Error();
}

SecretsClient::SecretsClient(std::string vault_url, std::shared_ptr<TokenCredential> credential,
                             httpclient::Client http)
    : vault_url_(std::move(vault_url)), credential_(std::move(credential)), http_(std::move(http)) {
  while (!vault_url_.empty() && vault_url_.back() == '/') vault_url_.pop_back();
  // A constructor cannot return the parse error, so the host just stays empty; ParseChallenge then
  // refuses whatever challenge arrives, as no suffix matches an empty host.
  neturl::URL u;
  if (!neturl::ParseURL(vault_url_, &u)) vault_host_ = u.Hostname();
}

// Compares tenants, ignoring case, before asking for a token, so a mismatch is reported without a
// call to the credential. A credential with an empty TenantID skips the comparison.
base::Error SecretsClient::Authorize(const base::Context& ctx, const Challenge& challenge,
                                     httpclient::Request* req) const {
  const std::string own = credential_->TenantID();
  if (!own.empty() && base::ToLowerASCII(own) != base::ToLowerASCII(challenge.TenantID)) {
    return base::Errorf("key vault: the vault belongs to tenant %q, the credential to tenant %q",
                        challenge.TenantID, own);
  }
  AccessToken token;
  if (auto err = credential_->GetToken(ctx, challenge.Scope, &token)) return err;
  req->headers.emplace_back("Authorization", "Bearer " + token.Token);
  return base::Error();
}

// Sends at most twice: a 401 to the second request is not retried but falls through to the
// ResponseError below. On that error *resp has been moved from, so callers must read the answer
// from the error instead.
base::Error SecretsClient::Do(const base::Context& ctx, httpclient::Request req,
                              httpclient::Response* resp) const {
  req.headers.emplace_back("Accept", "application/json");
  std::optional<Challenge> known;
  {
    // Held only to copy the challenge, not during the network call, so concurrent requests do not
    // wait for each other here.
    std::lock_guard lock(challenge_->mu);
    known = challenge_->value;
  }
  // Kept without an Authorization header: each send starts from this copy, so the second one does
  // not carry the first one's token as well.
  const httpclient::Request bare = req;
  auto answer = [&](const std::optional<Challenge>& challenge) -> base::Error {
    httpclient::Request r = bare;
    if (challenge) {
      if (auto err = Authorize(ctx, *challenge, &r)) return err;
    } else {
      r.body.clear();
    }
    return http_.Do(ctx, r, resp);
  };
  if (auto err = answer(known)) return err;
  // No challenge yet, or the vault asks again (tokens revoked, the vault
  // moved to another tenant): learn it and send once more.
  if (resp->status == 401 && !resp->Header("www-authenticate").empty()) {
    Challenge fresh;
    if (auto err = ParseChallenge(resp->Header("www-authenticate"), vault_host_, &fresh)) {
      return err;
    }
    {
      // Stored before the second send, so the challenge is kept even if getting the token fails.
      // When several threads learn one at once, the last to store wins.
      std::lock_guard lock(challenge_->mu);
      challenge_->value = fresh;
    }
    if (auto err = answer(fresh)) return err;
  }
  if (resp->status / 100 != 2) {
    // The query is dropped, so the error text shows the path without "?api-version=...".
    std::string url = req.url.substr(0, req.url.find('?'));
    return base::Error::From<ResponseError>(req.method, url, std::move(*resp));
  }
  return base::Error();
}

// With an empty version the path ends in "/secrets/<name>/". An answer that is not JSON is an
// error, while a JSON answer without a string "value" succeeds with *value empty.
base::Error SecretsClient::GetSecret(const base::Context& ctx, const std::string& name,
                                     const std::string& version,
                                     std::optional<std::string>* value) const {
  httpclient::Request req{"GET",
                          vault_url_ + "/secrets/" + neturl::PercentEncode(name) + "/" +
                              neturl::PercentEncode(version) +
                              "?api-version=" + kKeyVaultAPIVersion,
                          {},
                          ""};
  httpclient::Response resp;
  if (auto err = Do(ctx, req, &resp)) return err;
  Document doc;
  if (auto err = Document::Parse(resp.body, &doc))
    return base::Errorf("key vault: cannot parse the answer: %v", err);
  // Clears what the caller passed in, so an old value cannot pass for the answer's.
  value->reset();
  if (const Document* v = doc.type() == Document::Type::kObject ? doc.Find("value") : nullptr;
      v && v->type() == Document::Type::kString) {
    *value = v->Text();
  }
  return base::Error();
}

// The value goes through AppendQuoted so that quotes, backslashes and control characters in it
// keep the body valid JSON. The answer's body is not looked at; only Do's verdict on the status
// counts.
base::Error SecretsClient::SetSecret(const base::Context& ctx, const std::string& name,
                                     const std::string& value) const {
  std::string body = "{\"value\":";
  encoding::json::AppendQuoted(body, value, false);
  body += "}";
  httpclient::Request req{"PUT",
                          vault_url_ + "/secrets/" + neturl::PercentEncode(name) +
                              "?api-version=" + kKeyVaultAPIVersion,
                          {{"Content-Type", "application/json"}},
                          body};
  httpclient::Response resp;
  return Do(ctx, req, &resp);
}

}  // namespace norq::cloud::azure
