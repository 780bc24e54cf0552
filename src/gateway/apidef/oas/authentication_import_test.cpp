// The import of plain OpenAPI 3.0 and 3.1 documents with security schemes
// of each kind into the default extension's authentication block.
#include <gtest/gtest.h>

#include "gateway/apidef/oas/oas.h"
#include "gateway/apidef/oas/testing_security_test.h"
#include "gateway/apidef/testing_golden.h"

namespace norq::gateway::apidef::oas {
namespace {

using apidef::testing::JSON;
using testing::SecurityDocument;

constexpr const char* kSecured30 =
    R"({"openapi":"3.0.3","info":{"title":"Secured","version":"1"},
  "servers":[{"url":"https://api.example.com"}],"paths":{},
  "security":[{"inHeader":[]},{"inQuery":[],"basicAuth":[]},{"inCookie":[],"inHeader":[]},
    {"bearerJWT":[]},{"oauth":["read"]},{"oidc":[]},{"plainBearer":[]},{"undeclared":[]}],
  "components":{"securitySchemes":{
    "inHeader":{"type":"apiKey","in":"header","name":"X-Key"},
    "inQuery":{"type":"apiKey","in":"query","name":"key"},
    "inCookie":{"type":"apiKey","in":"cookie","name":"sid"},
    "basicAuth":{"type":"http","scheme":"basic"},
    "bearerJWT":{"type":"http","scheme":"bearer","bearerFormat":"JWT"},
    "plainBearer":{"type":"http","scheme":"bearer"},
    "oauth":{"type":"oauth2","flows":{"clientCredentials":{"tokenUrl":"https://idp/token","scopes":{"read":"r"}}}},
    "oidc":{"type":"openIdConnect","openIdConnectUrl":"https://idp/.well-known/openid-configuration"}}}})";

constexpr const char* kSecured31 = R"(openapi: 3.1.0
info: {title: Secured31, version: "1"}
servers:
  - url: https://api.example.com
paths: {}
security:
  - jwt: []
    oauth: [read]
components:
  securitySchemes:
    jwt: {type: http, scheme: bearer, bearerFormat: JWT}
    oauth:
      type: oauth2
      flows:
        authorizationCode:
          authorizationUrl: https://idp/authorize
          tokenUrl: https://idp/token
          scopes: {read: r}
)";

TEST(ImportAuthentication, SchemesOfEachKind) {
  OAS doc = SecurityDocument(kSecured30);
  VorlExtensionConfigParams params;
  params.Authentication = true;
  ASSERT_FALSE(doc.BuildDefaultVorlExtension(params, true));
  const std::string header = R"({"enabled":true,"header":{"enabled":true,"name":"Authorization"})";
  EXPECT_EQ(
      JSON(doc.getVorlAuthentication()),
      R"({"enabled":true,"baseIdentityProvider":"auth_token","securitySchemes":{)"
      R"("basicAuth":)" +
          header + R"(},"bearerJWT":)" + header +
          R"(,"jtiValidation":{"enabled":false}},)"
          R"("inCookie":{"enabled":true},"inHeader":{"enabled":true},"inQuery":{"enabled":true},)"
          R"("oauth":)" +
          header + "}}}");

  // Legacy extraction reads the first requirement: the key in its header.
  apidef::APIDefinition api;
  doc.ExtractTo(&api);
  EXPECT_FALSE(api.UseKeylessAccess);
  EXPECT_TRUE(api.UseStandardAuth);
  EXPECT_EQ(api.AuthConfigs["authToken"].Name, "inHeader");
  EXPECT_EQ(api.AuthConfigs["authToken"].AuthHeaderName, "X-Key");
  EXPECT_FALSE(api.AuthConfigs["authToken"].DisableHeader);
  EXPECT_EQ(api.BaseIdentityProvidedBy, "auth_token");
}

TEST(ImportAuthentication, OpenAPI31CompliantAndDisabled) {
  OAS doc = SecurityDocument(kSecured31);
  VorlExtensionConfigParams params;
  params.Authentication = true;
  params.SecurityProcessingMode = "compliant";
  ASSERT_FALSE(doc.BuildDefaultVorlExtension(params, true));
  EXPECT_EQ(doc.getVorlAuthentication()->BaseIdentityProvider, "jwt_claim");
  apidef::APIDefinition api;
  doc.ExtractTo(&api);
  EXPECT_TRUE(api.EnableJWT);
  EXPECT_TRUE(api.UseOauth2);
  EXPECT_EQ(JSON(api.Oauth2Meta.AllowedAccessTypes), R"(["authorization_code"])");
  EXPECT_EQ(JSON(api.SecurityRequirements), R"([["jwt","oauth"]])");
  EXPECT_EQ(JSON(api.SecurityRequirementScopes), R"([{"jwt":[],"oauth":["read"]}])");

  // Importing with authentication off keeps the schemes, switched off.
  OAS off = SecurityDocument(kSecured31);
  params.Authentication = false;
  ASSERT_FALSE(off.BuildDefaultVorlExtension(params, true));
  EXPECT_FALSE(off.getVorlAuthentication()->Enabled);
  apidef::APIDefinition open;
  off.ExtractTo(&open);
  EXPECT_TRUE(open.UseKeylessAccess);
  EXPECT_FALSE(open.EnableJWT);
}

TEST(ImportAuthentication, ReimportUpdatesExistingRecords) {
  OAS doc = SecurityDocument(kSecured31);
  VorlExtensionConfigParams params;
  params.Authentication = true;
  ASSERT_FALSE(doc.BuildDefaultVorlExtension(params, true));
  auto jwt = doc.getVorlJWTAuth("jwt");
  ASSERT_TRUE(jwt);
  jwt->AllowedIssuers = {"iss"};
  params.Authentication = false;
  ASSERT_FALSE(doc.BuildDefaultVorlExtension(params, false));
  EXPECT_FALSE(doc.getVorlJWTAuth("jwt")->Enabled);
  EXPECT_EQ(doc.getVorlJWTAuth("jwt")->AllowedIssuers.size(), 1u);
}

TEST(ImportAuthentication, EmptySecurityFails) {
  OAS doc = SecurityDocument(
      R"({"openapi":"3.0.3","info":{"title":"t","version":"1"},"servers":[{"url":"http://u"}],"paths":{}})");
  VorlExtensionConfigParams params;
  params.Authentication = true;
  EXPECT_EQ(doc.BuildDefaultVorlExtension(params, true), errEmptySecurityObject);
}

}  // namespace
}  // namespace norq::gateway::apidef::oas
