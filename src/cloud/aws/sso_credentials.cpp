/*
 * Exchanges the token cached by an SSO sign-in for role credentials. SSOSettingsOf first turns a
 * profile, with the sso-session it may name, into a complete set of settings, from which the
 * provider is built. Each Retrieve then reads the token file again, refuses an expired token
 * before sending a request, asks the portal of the configured region, and fills the output only on
 * success.
 */
#include "cloud/aws/sso_credentials.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/gofmt.h"
#include "cloud/aws/api_error.h"
#include "cloud/aws/region.h"
#include "cloud/crypto/crypto.h"
#include "encoding/json/document.h"
#include "neturl/escape.h"

namespace norq::cloud::aws {

namespace {

using encoding::json::Document;

constexpr char kSSO[] = "SSO";
constexpr char kOperation[] = "GetRoleCredentials";

std::string CacheFile(const SSOSettings& s) {
  const char* home = std::getenv("HOME");
  // The sign-in names the file after the session when there is one, otherwise after the start URL,
  // so this choice must match it.
  const std::string key = s.SessionName.empty() ? s.StartURL : s.SessionName;
  return std::string(home ? home : "") + "/.aws/sso/cache/" + crypto::Hex(crypto::Sha1(key)) +
         ".json";
}

// *token is set before the expiry is checked, so use it only when no error comes back.
base::Error CachedToken(const SSOSettings& s, std::string* token) {
  const std::string path = CacheFile(s);
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    return base::Errorf("%s: no cached SSO token for %q (%s); sign in with aws sso login", kSSO,
                        s.SessionName.empty() ? s.StartURL : s.SessionName, path);
  }
  std::stringstream ss;
  ss << f.rdbuf();
  Document doc;
  if (Document::Parse(ss.str(), &doc) || doc.type() != Document::Type::kObject) {
    return base::Errorf("%s: the cached SSO token %s is not a JSON object", kSSO, path);
  }
  *token = doc.StringMember("accessToken");
  if (token->empty()) return base::Errorf("%s: the cached SSO token %s is empty", kSSO, path);
  base::Time expires;
  if (base::ParseRFC3339(doc.StringMember("expiresAt"), &expires)) {
    return base::Errorf("%s: the cached SSO token %s has no valid expiresAt", kSSO, path);
  }
  // Before is strict, so a token that expires at this very instant counts as expired.
  if (!base::Time::Now().Before(expires)) {
    return base::Errorf("%s: the SSO session has expired; sign in again with aws sso login", kSSO);
  }
  return base::Error();
}

}  // namespace

// Gathers the settings in a local and moves them to *out at the end, so *out is unchanged on
// failure.
base::Error SSOSettingsOf(const SharedProfile& p, SSOSettings* out) {
  SSOSettings s;
  s.AccountID = p.Get("sso_account_id");
  s.RoleName = p.Get("sso_role_name");
  s.SessionName = p.Get("sso_session");
  s.StartURL = p.Get("sso_start_url");
  s.Region = p.Get("sso_region");
  if (!s.SessionName.empty()) {
    std::map<std::string, std::string> session;
    bool found = false;
    if (auto err = LoadSSOSession(s.SessionName, &session, &found)) return err;
    if (!found) {
      return base::Errorf("profile %q: sso-session %q does not exist", p.name, s.SessionName);
    }
    // A profile may repeat the session's values, but not contradict them.
    for (auto [key, field] :
         {std::pair{"sso_start_url", &s.StartURL}, std::pair{"sso_region", &s.Region}}) {
      // A key the session lacks reads as "", which keeps the profile's value. An empty profile
      // region with "eu-west-1" in the session gives "eu-west-1"; "us-east-1" against "eu-west-1"
      // fails.
      const std::string v = session[key];
      if (!field->empty() && !v.empty() && *field != v) {
        return base::Errorf("profile %q: %s differs from that of sso-session %q", p.name, key,
                            s.SessionName);
      }
      if (!v.empty()) *field = v;
    }
  }
  // Runs after the merge, since the start URL and region may come from either place; account and
  // role are read from the profile alone.
  for (auto [key, value] :
       {std::pair{"sso_start_url", &s.StartURL}, std::pair{"sso_region", &s.Region},
        std::pair{"sso_account_id", &s.AccountID}, std::pair{"sso_role_name", &s.RoleName}}) {
    if (value->empty()) return base::Errorf("profile %q: SSO profile without %s", p.name, key);
  }
  // The region becomes part of the portal's host name in Retrieve, so it is checked before the
  // settings are handed out.
  if (auto err = CheckRegion(s.Region)) return base::Errorf("profile %q: %w", p.name, err);
  *out = std::move(s);
  return base::Error();
}

SSOCredentialsProvider::SSOCredentialsProvider(SSOSettings settings, httpclient::Client http)
    : settings_(std::move(settings)), http_(std::move(http)) {}

base::Error SSOCredentialsProvider::Retrieve(const base::Context& ctx, Credentials* out) {
  std::string token;
  if (auto err = CachedToken(settings_, &token)) return err;
  // The bearer token authorises the call, so it needs no Signature Version 4 headers.
  httpclient::Request req{"GET",
                          "https://portal.sso." + settings_.Region +
                              ".amazonaws.com/federation/credentials?account_id=" +
                              neturl::PercentEncode(settings_.AccountID) +
                              "&role_name=" + neturl::PercentEncode(settings_.RoleName),
                          {{"x-amz-sso_bearer_token", token}, {"Accept", "application/json"}},
                          ""};
  httpclient::Response resp;
  if (auto err = http_.Do(ctx, req, &resp)) return OperationError(kSSO, kOperation, err);
  // The parse result is dropped because an error body need not be JSON; the status and the key
  // check below decide the outcome.
  Document doc;
  (void)Document::Parse(resp.body, &doc);
  if (resp.status / 100 != 2) {
    std::string code = resp.Header("x-amzn-errortype");
    // Keeps the part before the first colon: "NotFound:detail" gives "NotFound", and a value
    // without a colon stays whole.
    code = code.substr(0, code.find(':'));
    if (code.empty()) code = base::Sprintf("HTTP %d", int64_t(resp.status));
    std::string message = doc.StringMember("message");
    if (message.empty()) message = doc.StringMember("Message");
    return base::Error::From<APIError>(kSSO, kOperation, resp.status,
                                       resp.Header("x-amzn-requestid"), code, message);
  }
  const Document* rc = doc.ObjectMember("roleCredentials");
  Credentials c;
  if (rc) {
    c.AccessKeyID = rc->StringMember("accessKeyId");
    c.SecretAccessKey = rc->StringMember("secretAccessKey");
    c.SessionToken = rc->StringMember("sessionToken");
  }
  c.Source = "SSOProvider";
  // Also covers a missing roleCredentials object: the keys are then empty, so this returns before
  // rc is dereferenced below.
  if (c.AccessKeyID.empty() || c.SecretAccessKey.empty()) {
    return OperationError(kSSO, kOperation, base::New("answer holds no role credentials"));
  }
  if (const Document* exp = rc->Find("expiration"); exp && exp->type() == Document::Type::kNumber) {
    c.CanExpire = true;
    // The number counts milliseconds: 1440938160000 stands for 1440938160 Unix seconds.
    c.Expires = base::Time::UnixMilli(std::strtoll(exp->Text().c_str(), nullptr, 10));
  }
  *out = c;
  return base::Error();
}

}  // namespace norq::cloud::aws
