// Round trips of the classic authentication kinds through the document:
// classic -> OAS -> classic gives the classic settings back, and
// OAS -> classic -> OAS gives the document's security back.
#include <gtest/gtest.h>

#include "gateway/apidef/oas/oas.h"
#include "gateway/apidef/oas/testing_security_test.h"
#include "gateway/apidef/testing_golden.h"

namespace norq::gateway::apidef::oas {
namespace {

using testing::ClassicAuthView;
using testing::SecurityDocument;
using testing::SecurityParts;

// Empty rather than nil, which is the form copyOf gives a requirement without scopes on the way
// back.
const reflect::Slice<std::string> kNoScopes = reflect::Slice<std::string>::Empty();

apidef::AuthConfig HeaderEntry(std::string name) {
  apidef::AuthConfig e;
  e.Name = std::move(name);
  e.AuthHeaderName = "Authorization";
  return e;
}

// Uses all three key locations at once. The header moves into the document scheme, so the query
// and cookie settings have to survive beside it and be put together again. SecurityRequirements
// stays unset, because a single one-name requirement comes back as scopes only.
apidef::APIDefinition TokenAPI() {
  apidef::APIDefinition api;
  apidef::AuthConfig e = HeaderEntry("key");
  e.UseParam = true;
  e.ParamName = "k";
  e.UseCookie = true;
  e.CookieName = "c";
  e.ValidateSignature = true;
  // Initialised by position, so these values depend on the order in which the record declares its
  // fields.
  e.Signature = {"hmac-sha256", "X-Sig", true, "sig", "s3", 10, 401, "bad"};
  api.AuthConfigs = {{"authToken", e}};
  api.UseStandardAuth = true;
  api.SecurityRequirementScopes = {{{"key", kNoScopes}}};
  return api;
}

// The scheme is called "jwtA" while the classic slot is "jwt", so mixing up the two names would
// show.
apidef::APIDefinition JWTAPI() {
  apidef::APIDefinition api;
  api.AuthConfigs = {{"jwt", HeaderEntry("jwtA")}};
  api.EnableJWT = true;
  api.JWTSource = "https://jwks";
  api.JWTSigningMethod = "rsa";
  api.JWTIdentityBaseField = "sub";
  api.JWTPolicyFieldName = "pol";
  api.JWTClientIDBaseField = "azp";
  api.JWTDefaultPolicies = {"p0"};
  apidef::JWK jwk;
  jwk.URL = "https://jwks/1";
  jwk.CacheTimeout = apidef::ReadableDuration(60000000000);
  api.JWTJwksURIs = {jwk};
  api.JWTSkipKid = true;
  // The three skews have different non-zero values, so exchanging two of them or losing one fails
  // the comparison.
  api.JWTIssuedAtValidationSkew = 1;
  api.JWTNotBeforeValidationSkew = 2;
  api.JWTExpiresAtValidationSkew = 3;
  api.IDPClientIDMappingDisabled = true;
  api.Scopes.JWT.ScopeClaimName = "scope";
  api.Scopes.JWT.ScopeToPolicy = {{"read", "p1"}};
  api.SecurityRequirementScopes = {{{"jwtA", kNoScopes}}};
  return api;
}

apidef::APIDefinition BasicAPI() {
  apidef::APIDefinition api;
  api.AuthConfigs = {{"basic", HeaderEntry("basicA")}};
  api.UseBasicAuth = true;
  api.BasicAuth = {true, 30, true, "u=(.*)", "p=(.*)"};
  api.SecurityRequirementScopes = {{{"basicA", kNoScopes}}};
  return api;
}

// The type "refresh_token" matches no flow in fillOAuthScheme, so it cannot travel through the
// document's flows. The scope "read" checks that requirementScopes keeps scopes for an oauth2
// scheme.
apidef::APIDefinition OAuthAPI() {
  apidef::APIDefinition api;
  api.AuthConfigs = {{"oauth", HeaderEntry("oauthA")}};
  api.UseOauth2 = true;
  api.Oauth2Meta.AllowedAccessTypes = {"refresh_token", "authorization_code", "password"};
  api.Oauth2Meta.AllowedAuthorizeTypes = {"code"};
  api.Oauth2Meta.AuthorizeLoginRedirect = "https://login";
  api.NotificationsDetails.SharedSecret = "shh";
  api.NotificationsDetails.OAuthKeyChangeURL = "https://notify";
  api.SecurityRequirementScopes = {{{"oauthA", {"read"}}}};
  return api;
}

// One provider of each form, by JWT and by introspection. The list must not be empty, since
// providers are what makes the extraction choose external OAuth over plain OAuth.
apidef::APIDefinition ExternalOAuthAPI() {
  apidef::APIDefinition api;
  api.AuthConfigs = {{"externalOAuth", HeaderEntry("ext")}};
  api.ExternalOAuth.Enabled = true;
  apidef::Provider by_jwt;
  by_jwt.JWT = {true, "rsa", "https://jwks", 1, 2, 3, "sub"};
  apidef::Provider by_introspection;
  by_introspection.Introspection = {true, "https://introspect", "cid", "secret", "sub", {true, 30}};
  api.ExternalOAuth.Providers = {by_jwt, by_introspection};
  api.SecurityRequirementScopes = {{{"ext", kNoScopes}}};
  return api;
}

// Token, JWT, basic and HMAC at once, in compliant mode: the HMAC
// requirement goes to the vendor list and comes back after the document's.
apidef::APIDefinition SeveralAPI() {
  apidef::APIDefinition api = TokenAPI();
  apidef::APIDefinition jwt = JWTAPI();
  apidef::APIDefinition basic = BasicAPI();
  api.AuthConfigs["jwt"] = jwt.AuthConfigs["jwt"];
  api.AuthConfigs["basic"] = basic.AuthConfigs["basic"];
  // HMAC belongs to the vendor block and not to a named scheme, so its entry has an empty name.
  api.AuthConfigs["hmac"] = HeaderEntry("");
  api.EnableJWT = true;
  api.JWTSource = jwt.JWTSource;
  api.UseBasicAuth = true;
  api.EnableSignatureChecking = true;
  api.HmacAllowedAlgorithms = {"hmac-sha256"};
  api.HmacAllowedClockSkew = 5;
  // The first requirement has only standard names and goes to the document; the second contains
  // hmac and goes whole to the vendor list. Names are in byte order and the vendor requirement is
  // last, because that is the order the extraction produces.
  api.SecurityRequirements = {{"basicA", "key"}, {"hmac", "jwtA"}};
  // The second map is empty because appendVendorSecurityRequirements adds one without scopes. It
  // still has to be there: both lists then have two entries, and fillSecurity does not rebuild the
  // requirements from the scopes.
  api.SecurityRequirementScopes = {{{"basicA", kNoScopes}, {"key", kNoScopes}},
                                   reflect::Map<std::string, reflect::Slice<std::string>>::Empty()};
  api.StripAuthData = true;
  api.BaseIdentityProvidedBy = "auth_token";
  return api;
}

TEST(SecurityRoundTrip, ClassicThroughDocument) {
  struct Case {
    const char* name;
    apidef::APIDefinition api;
    // An empty mode and "legacy" take the same branches; only "compliant" changes how requirements
    // are divided.
    const char* mode;
  };
  const Case cases[] = {
      {"token", TokenAPI(), ""},
      {"jwt", JWTAPI(), ""},
      {"basic", BasicAPI(), "legacy"},
      {"oauth", OAuthAPI(), ""},
      {"external oauth", ExternalOAuthAPI(), ""},
      {"several", SeveralAPI(), "compliant"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OAS doc =
        SecurityDocument(R"({"openapi":"3.0.3","info":{"title":"t","version":"1"},"paths":{}})");
    // The extension and its mode must be in place before Fill: fillSecurity returns at once
    // without an extension and reads the mode from the authentication block.
    auto ext = reflect::Ptr<XVorlAPIGateway>::Make();
    ext->Server.Authentication = reflect::Ptr<Authentication>::Make();
    ext->Server.Authentication->SecurityProcessingMode = c.mode;
    doc.SetVorlExtension(ext);
    apidef::APIDefinition in = c.api;
    // Done on the record that is both filled from and compared with, so the expected side carries
    // the same flags as the input.
    in.SetDisabledFlags();
    doc.Fill(in);
    apidef::APIDefinition back;
    doc.ExtractTo(&back);
    EXPECT_EQ(ClassicAuthView(back), ClassicAuthView(in));
    // None of the cases sets up custom authentication, so the fill must not leave a block for it.
    EXPECT_FALSE(doc.getVorlAuthentication()->Custom);
  }
}

// Checks that a document survives extraction unchanged and also a refill from the extracted
// settings.
TEST(SecurityRoundTrip, DocumentThroughClassic) {
  const char* docs[] = {
      // Legacy: one requirement naming a key and a JWT, with further
      // sources and extension-only JWT settings.
      R"({"openapi":"3.0.3","info":{"title":"t","version":"1"},"paths":{},"security":[{"jwtA":[],"key":[]}],)"
      R"("components":{"securitySchemes":{"jwtA":{"type":"http","scheme":"bearer","bearerFormat":"JWT"},)"
      R"("key":{"type":"apiKey","in":"header","name":"X-Key"}}},)"
      R"("x-vorl-api-gateway":{"info":{"name":"t","state":{"active":true}},"upstream":{"url":"http://u"},)"
      R"("server":{"listenPath":{"value":"/"},"authentication":{"enabled":true,"baseIdentityProvider":"auth_token",)"
      R"("securitySchemes":{"jwtA":{"enabled":true,"header":{"enabled":true,"name":"Authorization"},)"
      R"("source":"https://jwks","allowedIssuers":["iss"],"jtiValidation":{"enabled":true}},)"
      R"("key":{"enabled":true,"query":{"enabled":true,"name":"k"}}}}}}})",
      // Compliant: OAuth with flows and scopes, basic beside it, and a
      // proprietary requirement.
      R"({"openapi":"3.0.3","info":{"title":"t","version":"1"},"paths":{},)"
      R"("security":[{"o":["read"]},{"basicA":[]}],)"
      R"("components":{"securitySchemes":{"o":{"type":"oauth2","flows":{"authorizationCode":)"
      R"({"authorizationUrl":"/oauth/authorize","tokenUrl":"/oauth/token","scopes":{"read":"r"}}}},)"
      R"("basicA":{"type":"http","scheme":"basic"}}},)"
      R"("x-vorl-api-gateway":{"info":{"name":"t","state":{"active":true}},"upstream":{"url":"http://u"},)"
      R"("server":{"listenPath":{"value":"/"},"authentication":{"enabled":true,)"
      R"("hmac":{"enabled":true,"header":{"enabled":true},"allowedAlgorithms":["a"]},)"
      R"("securitySchemes":{"basicA":{"enabled":true,"header":{"enabled":true,"name":"Authorization"}},)"
      R"("o":{"enabled":true,"header":{"enabled":true,"name":"Authorization"},"refreshToken":true}},)"
      R"("securityProcessingMode":"compliant","security":[["hmac"]]}}}})",
  };
  for (const char* text : docs) {
    SCOPED_TRACE(text);
    OAS doc = SecurityDocument(text);
    doc.Initialize();
    // Taken after Initialize, which types the vendor entries, so the comparison starts from the
    // typed form and not from the raw text.
    const std::string want = SecurityParts(doc);
    apidef::APIDefinition api;
    doc.ExtractTo(&api);
    // Extraction works on the live document, typing entries and at times adding a temporary block,
    // so its lack of visible effect is checked separately from the refill.
    EXPECT_EQ(SecurityParts(doc), want) << "ExtractTo changed the document";
    // Fills the same document again and not a fresh one: settings without a classic counterpart,
    // such as the allowed issuers, can only be kept from the records already there.
    doc.Fill(api);
    EXPECT_EQ(SecurityParts(doc), want);
  }
}

}  // namespace
}  // namespace norq::gateway::apidef::oas
