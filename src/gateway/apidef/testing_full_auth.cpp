/*
 * Builds sample values for the authentication side of an API definition, from header and cookie
 * settings to upstream OAuth. Small records are brace-filled by position, while larger ones are
 * filled field by field and then returned. FullAuthConfigs reuses FullAuthConfig, and the two
 * provider records take their free-form metadata from FullAnyMap in the versions fixture. The
 * functions keep no state between calls.
 */
#include "gateway/apidef/testing_full_auth.h"

namespace norq::gateway::apidef::testing {

// The argument reaches just the Name field; the rest is fixed, so configs built for "jwt" and
// "authToken" differ in nothing else.
AuthConfig FullAuthConfig(std::string name) {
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
  // Values are matched to members by position. Reordering neighbouring string members would still
  // compile and silently swap their values.
  c.Signature = SignatureConfig{"hmac-sha512", "X-Signature", true, "sig",
                                "s3cr3t",      300,           401,  "bad <signature>"};
  return c;
}

// Each map key repeats the Name inside its entry; keep the pair equal when adding one.
Map<std::string, AuthConfig> FullAuthConfigs() {
  return Map<std::string, AuthConfig>{{"authToken", FullAuthConfig("authToken")},
                                      {"jwt", FullAuthConfig("jwt")}};
}

ExternalOAuth FullExternalOAuth() {
  ExternalOAuth e;
  e.Enabled = true;
  Provider p;
  // The numbers 1, 2 and 3 differ on purpose of position: two swapped members would show up in a
  // comparison.
  p.JWT = JWTValidation{true, "rsa", "https://idp.example/jwks", 1, 2, 3, "sub"};
  p.Introspection = Introspection{true,   "https://idp.example/introspect", "client", "secret",
                                  "user", IntrospectionCache{true, 60}};
  // The braces copy p, so it has to be completely filled before this line.
  e.Providers = {p};
  return e;
}

OpenIDOptions FullOpenIDOptions() {
  OpenIDOptions o;
  o.Providers = {OIDProviderConfig{"https://issuer.example", {{"Y2xpZW50", "policy-1"}}}};
  o.SegregateByClient = true;
  return o;
}

OAuthMeta FullOAuthMeta() {
  OAuthMeta m;
  m.AllowedAccessTypes = {AccessRequestType("authorization_code"),
                          AccessRequestType("refresh_token")};
  m.AllowedAuthorizeTypes = {AuthorizeRequestType("code"), AuthorizeRequestType("token")};
  m.AuthorizeLoginRedirect = "https://login.example/?next=a&b";
  return m;
}

BasicAuthMeta FullBasicAuthMeta() {
  return BasicAuthMeta{true, 120, true, "<user>(.*)</user>", "<pass>(.*)</pass>"};
}

Slice<JWK> FullJWKs() {
  JWK k;
  k.URL = "https://idp.example/.well-known/jwks.json";
  // Taken as nanoseconds, the unit of a Go duration, this is 3605 seconds, or 1h0m5s, which has a
  // zero in the middle unit.
  k.CacheTimeout = ReadableDuration(3605000000000);
  return Slice<JWK>{k};
}

Scopes FullScopes() {
  Scopes s;
  // The two claims use different names, scopes and policies, so mixing up JWT and OIDC changes the
  // result.
  s.JWT = ScopeClaim{"scope", {{"read", "policy-read"}}};
  s.OIDC = ScopeClaim{"scp", {{"write", "policy-write"}}};
  return s;
}

NotificationsManager FullNotificationsManager() {
  return NotificationsManager{"shared", "https://hooks.example/keys"};
}

RequestSigningMeta FullRequestSigningMeta() {
  return RequestSigningMeta{true,     "sign-secret", "key-1", "hmac-sha256", {"Date", "X-Id"},
                            "cert-1", "Signature"};
}

AuthProviderMeta FullAuthProviderMeta() {
  return AuthProviderMeta{AuthProviderCode("provider"), StorageEngineCode("redis"), FullAnyMap()};
}

SessionProviderMeta FullSessionProviderMeta() {
  return SessionProviderMeta{SessionProviderCode("session"), StorageEngineCode("redis"),
                             FullAnyMap()};
}

UpstreamAuth FullUpstreamAuth() {
  UpstreamAuth u;
  u.Enabled = true;
  u.BasicAuth = UpstreamBasicAuth{true, "user", "pass", AuthSource{true, "X-Basic"}};
  u.OAuth.Enabled = true;
  u.OAuth.AllowedAuthorizeTypes = {"clientCredentials", "password"};
  // A reference into u, as is pa below; with a plain copy the assignments that follow would be
  // lost on return.
  ClientCredentials& cc = u.OAuth.ClientCredentials;
  cc.ClientAuthData = ClientAuthData{"cc-id", "cc-secret", "post"};
  cc.Header = AuthSource{true, "X-CC"};
  cc.TokenURL = "https://idp.example/token";
  cc.Scopes = {"a", "b"};
  cc.ExtraMetadata = {"instance_url"};
  PasswordAuthentication& pa = u.OAuth.PasswordAuthentication;
  pa.ClientAuthData = ClientAuthData{"pw-id", "pw-secret", "basic"};
  // The flag is false here but true for the client-credentials header, so both states are present
  // in one value.
  pa.Header = AuthSource{false, "X-PW"};
  pa.Username = "alice";
  pa.Password = "wonder&land";
  pa.TokenURL = "https://idp.example/token";
  pa.Scopes = {"c"};
  pa.ExtraMetadata = {"id_token"};
  return u;
}

}  // namespace norq::gateway::apidef::testing
