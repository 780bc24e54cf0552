/*
 * Builds one Authentication value by hand, giving nearly every member a literal that can be
 * recognised in encoded output. FullAuthentication fills a local record for each scheme, then
 * attaches it in one of two ways: HMAC, OIDC and the custom plugin go into typed members, while
 * basic, external OAuth, JWT, token and OAuth go into the SecuritySchemes map as Dynamic values.
 * FullSources and Scheme are the helpers for these two jobs. Nothing is shared between calls, so
 * each caller gets a fresh value.
 */
#include "gateway/apidef/oas/testing_full_authentication.h"

#include <string>

#include "gateway/apidef/oas/authentication_schemes.h"

namespace norq::gateway::apidef::oas::testing {

namespace {

// Durations are counted in units of which 1000000000 make a second. The 64-bit type matters: 90 *
// kSecond is 90000000000, far beyond a 32-bit integer.
constexpr int64_t kSecond = 1000000000;

reflect::Ptr<AuthSource> Source(bool enabled, std::string name) {
  return reflect::Ptr<AuthSource>::Make(AuthSource{enabled, std::move(name)});
}

// The prefix keeps the names of different schemes apart: "jwt" gives "jwt-h", "jwt-c" and "jwt-q".
// Cookie is switched off while the other two are on, so the output holds both states and a mix-up
// between the sources shows.
AuthSources FullSources(const std::string& prefix) {
  AuthSources s;
  s.Header = Source(true, prefix + "-h");
  s.Cookie = Source(false, prefix + "-c");
  s.Query = Source(true, prefix + "-q");
  return s;
}

// Wraps the record in a Ptr before the Dynamic, so the map entry holds a pointer to a typed record
// and not a plain object such as "raw" below.
template <class T>
reflect::Dynamic Scheme(T record) {
  return reflect::Dynamic::Of(reflect::Ptr<T>::Make(std::move(record)));
}

}  // namespace

Authentication FullAuthentication() {
  Authentication a;
  a.Enabled = true;
  a.StripAuthorizationData = true;
  a.BaseIdentityProvider = "auth_token";

  HMAC hmac;
  hmac.Enabled = true;
  hmac.AuthSources = FullSources("hmac");
  hmac.AllowedAlgorithms = {"hmac-sha256"};
  // A fractional value, so a path that cut the skew down to a whole number would give 2 and show
  // up.
  hmac.AllowedClockSkew = 2.5;
  a.HMAC = reflect::Ptr<HMAC>::Make(hmac);

  OIDC oidc;
  oidc.Enabled = true;
  oidc.AuthSources = FullSources("oidc");
  oidc.SegregateByClientId = true;
  oidc.Providers = {Provider{"https://idp", {ClientToPolicy{"c1", "p1"}}}};
  oidc.Scopes =
      reflect::Ptr<Scopes>::Make(Scopes{"scope", {"scope"}, {ScopeToPolicy{"read", "p1"}}});
  a.OIDC = reflect::Ptr<OIDC>::Make(oidc);

  IDExtractorConfig config{"X-Id", "id", "[0-9]+", 1, "//id"};
  IDExtractor extractor{true, "header", "regex", reflect::Ptr<IDExtractorConfig>::Make(config)};
  AuthenticationPlugin plugin{true, "auth", "plugins/auth.so",
                              true, true,   reflect::Ptr<IDExtractor>::Make(extractor)};
  a.Custom = reflect::Ptr<CustomPluginAuthentication>::Make(CustomPluginAuthentication{
      true, reflect::Ptr<AuthenticationPlugin>::Make(plugin), FullSources("custom")});

  Basic basic;
  basic.Enabled = true;
  basic.AuthSources = FullSources("basic");
  basic.DisableCaching = true;
  basic.CacheTTL = 60;
  basic.ExtractCredentialsFromBody = reflect::Ptr<ExtractCredentialsFromBody>::Make(
      ExtractCredentialsFromBody{true, "u=(.*)", "p=(.*)"});

  ExternalOAuth external;
  external.Enabled = true;
  external.AuthSources = FullSources("ext");
  // Each provider sets just one of its two validation blocks, the first JWT and the second
  // Introspection, so the list holds both shapes.
  OAuthProvider by_jwt;
  by_jwt.JWT =
      reflect::Ptr<JWTValidation>::Make(JWTValidation{true, "rsa", "https://jwks", "sub", 1, 2, 3});
  OAuthProvider by_introspection;
  by_introspection.Introspection = reflect::Ptr<Introspection>::Make(
      Introspection{true, "https://introspect", "cid", "secret", "sub",
                    reflect::Ptr<IntrospectionCache>::Make(IntrospectionCache{true, 30})});
  external.Providers = {by_jwt, by_introspection};

  JWT jwt;
  jwt.Enabled = true;
  jwt.AuthSources = FullSources("jwt");
  jwt.Source = "https://jwks";
  jwt.JwksURIs = {JWK{"https://jwks/1", apidef::ReadableDuration(90 * kSecond)}};
  jwt.SigningMethod = "rsa";
  jwt.IdentityBaseField = "sub";
  jwt.SubjectClaims = {"sub", "email"};
  jwt.SkipKid = true;
  jwt.PolicyFieldName = "pol";
  jwt.BasePolicyClaims = {"pol"};
  jwt.ClientBaseField = "azp";
  jwt.Scopes = reflect::Ptr<Scopes>::Make(Scopes{"scp", {"scp"}, {ScopeToPolicy{"w", "p2"}}});
  jwt.DefaultPolicies = {"p0"};
  // The three skews are 4, 5 and 6, and the external JWT validation above uses 1, 2 and 3. Keep
  // them distinct, or swapping two of them would leave the output unchanged.
  jwt.IssuedAtValidationSkew = 4;
  jwt.NotBeforeValidationSkew = 5;
  jwt.ExpiresAtValidationSkew = 6;
  jwt.AllowedIssuers = {"iss"};
  jwt.AllowedAudiences = {"aud"};
  jwt.JTIValidation.Enabled = true;
  jwt.AllowedSubjects = {"subj"};
  jwt.IDPClientIDMappingDisabled = true;
  // The allowed values mix a string, a number and a boolean, so the encoder has to handle a list
  // whose elements differ in type.
  jwt.CustomClaimValidation = {
      {"role", CustomClaimValidationConfig{"one_of",
                                           {reflect::Dynamic::Of(std::string("admin")),
                                            reflect::Dynamic::Of(2.0), reflect::Dynamic::Of(true)},
                                           true}}};

  Token token;
  // Enabled is a pointer to bool here, unlike the plain bool of the other schemes, so it must be
  // given an allocated value to count as set.
  token.Enabled = reflect::Ptr<bool>::Make(true);
  // Only the query source is assigned, without FullSources, so this scheme also covers sources
  // that were left at their defaults.
  token.AuthSources.Query = Source(true, "k");
  token.EnableClientCertificate = true;
  token.Signature = reflect::Ptr<Signature>::Make(Signature{
      true, "hmac-sha256", "X-Sig", AuthSource{true, "sig"}, "s3", 10, 401, "bad signature"});

  OAuth oauth;
  oauth.Enabled = true;
  oauth.AuthSources = FullSources("oauth");
  oauth.AllowedAuthorizeTypes = {"code", "token"};
  oauth.RefreshToken = true;
  oauth.AuthLoginRedirect = "https://login";
  oauth.Notifications = reflect::Ptr<Notifications>::Make(Notifications{"shh", "https://notify"});

  // An untyped object beside the typed records. Its "unknown" key checks that a scheme held as
  // plain data carries keys through as they are.
  reflect::Dynamic::Object raw = reflect::Dynamic::Object::Empty();
  raw["enabled"] = reflect::Dynamic::Of(true);
  raw["unknown"] = reflect::Dynamic::Of(std::string("kept"));

  // Five entries wrap typed records, "raw" holds a plain object and "empty" holds a Dynamic with
  // no value. The "hmac" named in Security below has no entry here, because that scheme lives in
  // a.HMAC.
  a.SecuritySchemes = {{"basic", Scheme(basic)},     {"external", Scheme(external)},
                       {"jwt", Scheme(jwt)},         {"key", Scheme(token)},
                       {"oauth", Scheme(oauth)},     {"raw", reflect::Dynamic::Of(raw)},
                       {"empty", reflect::Dynamic()}};
  a.CustomKeyLifetime = reflect::Ptr<CustomKeyLifetime>::Make(
      CustomKeyLifetime{true, apidef::ReadableDuration(90 * kSecond), true});
  a.SecurityProcessingMode = "compliant";
  a.Security = {{"key", "hmac"}, {"jwt"}};
  a.ProtectedResourceMetadata = reflect::Ptr<ProtectedResourceMetadata>::Make(
      ProtectedResourceMetadata{true, ".well-known/prm", "https://api", {"https://as"}, {"read"}});
  a.CertificateAuth = reflect::Ptr<CertificateAuth>::Make(CertificateAuth{true});
  return a;
}

}  // namespace norq::gateway::apidef::oas::testing
