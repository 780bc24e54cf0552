// Test support: fully populated authentication and upstream-authentication
// records, the same values the Go reference program builds (fullAuthConfig
// and the others in tools/gatewaymodels/models/apidef_auth.go), so that
// golden tests can compare the two encodings byte for byte. Change both
// sides together.
//
// Thread-safety: pure functions.
#pragma once

#include <string>

#include "gateway/apidef/auth.h"
#include "gateway/apidef/testing_full_versions.h"
#include "gateway/apidef/upstream_auth.h"

namespace norq::gateway::apidef::testing {

inline AuthConfig FullAuthConfig(std::string name) {
  AuthConfig c;
  c.Name = std::move(name);
  c.UseParam = true;
  c.ParamName = "key";
  c.UseCookie = true;
  c.CookieName = "session";
  c.DisableHeader = true;
  c.AuthHeaderName = "Authorization";
  c.UseCertificate = true;
  c.ValidateSignature = true;
  c.Signature = SignatureConfig{"hmac-sha512", "X-Signature", true, "sig",
                                "s3cr3t",      300,           401,  "bad <signature>"};
  return c;
}

inline Map<std::string, AuthConfig> FullAuthConfigs() {
  return Map<std::string, AuthConfig>{{"authToken", FullAuthConfig("authToken")},
                                      {"jwt", FullAuthConfig("jwt")}};
}

inline ExternalOAuth FullExternalOAuth() {
  ExternalOAuth e;
  e.Enabled = true;
  Provider p;
  p.JWT = JWTValidation{true, "rsa", "https://idp.example/jwks", 1, 2, 3, "sub"};
  p.Introspection = Introspection{true,   "https://idp.example/introspect", "client", "secret",
                                  "user", IntrospectionCache{true, 60}};
  e.Providers = {p};
  return e;
}

inline OpenIDOptions FullOpenIDOptions() {
  OpenIDOptions o;
  o.Providers = {OIDProviderConfig{"https://issuer.example", {{"Y2xpZW50", "policy-1"}}}};
  o.SegregateByClient = true;
  return o;
}

inline OAuthMeta FullOAuthMeta() {
  OAuthMeta m;
  m.AllowedAccessTypes = {AccessRequestType("authorization_code"),
                          AccessRequestType("refresh_token")};
  m.AllowedAuthorizeTypes = {AuthorizeRequestType("code"), AuthorizeRequestType("token")};
  m.AuthorizeLoginRedirect = "https://login.example/?next=a&b";
  return m;
}

inline BasicAuthMeta FullBasicAuthMeta() {
  return BasicAuthMeta{true, 120, true, "<user>(.*)</user>", "<pass>(.*)</pass>"};
}

inline Slice<JWK> FullJWKs() {
  JWK k;
  k.URL = "https://idp.example/.well-known/jwks.json";
  k.CacheTimeout = ReadableDuration(3605000000000);
  return Slice<JWK>{k};
}

inline Scopes FullScopes() {
  Scopes s;
  s.JWT = ScopeClaim{"scope", {{"read", "policy-read"}}};
  s.OIDC = ScopeClaim{"scp", {{"write", "policy-write"}}};
  return s;
}

inline NotificationsManager FullNotificationsManager() {
  return NotificationsManager{"shared", "https://hooks.example/keys"};
}

inline RequestSigningMeta FullRequestSigningMeta() {
  return RequestSigningMeta{true,     "sign-secret", "key-1", "hmac-sha256", {"Date", "X-Id"},
                            "cert-1", "Signature"};
}

inline AuthProviderMeta FullAuthProviderMeta() {
  return AuthProviderMeta{AuthProviderCode("provider"), StorageEngineCode("redis"), FullAnyMap()};
}

inline SessionProviderMeta FullSessionProviderMeta() {
  return SessionProviderMeta{SessionProviderCode("session"), StorageEngineCode("redis"),
                             FullAnyMap()};
}

inline UpstreamAuth FullUpstreamAuth() {
  UpstreamAuth u;
  u.Enabled = true;
  u.BasicAuth = UpstreamBasicAuth{true, "user", "pass", AuthSource{true, "X-Basic"}};
  u.OAuth.Enabled = true;
  u.OAuth.AllowedAuthorizeTypes = {"clientCredentials", "password"};
  ClientCredentials& cc = u.OAuth.ClientCredentials;
  cc.ClientAuthData = ClientAuthData{"cc-id", "cc-secret", "post"};
  cc.Header = AuthSource{true, "X-CC"};
  cc.TokenURL = "https://idp.example/token";
  cc.Scopes = {"a", "b"};
  cc.ExtraMetadata = {"instance_url"};
  PasswordAuthentication& pa = u.OAuth.PasswordAuthentication;
  pa.ClientAuthData = ClientAuthData{"pw-id", "pw-secret", "basic"};
  pa.Header = AuthSource{false, "X-PW"};
  pa.Username = "alice";
  pa.Password = "wonder&land";
  pa.TokenURL = "https://idp.example/token";
  pa.Scopes = {"c"};
  pa.ExtraMetadata = {"id_token"};
  return u;
}

}  // namespace norq::gateway::apidef::testing
