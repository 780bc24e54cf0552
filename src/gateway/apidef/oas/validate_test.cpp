/*
 * Tests definition validation on documents that are assembled as JSON text and read by the OpenAPI
 * loader, so the checks see what a loaded definition would give them. Tables of cases compare
 * whole messages, which fixes the wording as well as the order in which failures are joined.
 * Further tests cover typed vendor schemes, the schema rules of 3.1 documents and the normalizing
 * of JWT settings. Typed records need Initialize first; without it a vendor scheme is tested in
 * its raw form.
 */
#include "gateway/apidef/oas/validate.h"

#include <gtest/gtest.h>

#include <string>

#include "base/context.h"
#include "gateway/apidef/oas/oas.h"
#include "openapi3/loader.h"

namespace norq::gateway::apidef::oas {
namespace {

// A document with the given members beside a valid 3.0 core, and the
// gateway extension's server authentication block when auth is not empty.
OAS validationDocument(const std::string& members, const std::string& auth = "",
                       const std::string& version = "3.0.3") {
  // Members and auth are pasted in as raw JSON, so members must be a comma-separated list without
  // outer braces, while auth must be a complete object.
  std::string text =
      R"({"openapi":")" + version + R"(","info":{"title":"t","version":"1"},"paths":{})";
  if (!members.empty()) text += "," + members;
  if (!auth.empty()) {
    text += R"(,"x-vorl-api-gateway":{"info":{"name":"n"},"server":{"listenPath":{"value":"/"},)"
            R"("authentication":)" +
            auth + "}}";
  }
  text += "}";
  openapi3::Loader loader;
  reflect::Ptr<openapi3::T> doc;
  base::Error err = loader.LoadFromData(text, &doc);
  EXPECT_FALSE(err) << err.Message() << "\n" << text;
  // A failed load has already been recorded by the expectation above; the empty document lets the
  // test go on without dereferencing null.
  return doc ? OAS(std::move(*doc)) : OAS();
}

// Turns success into an empty string, so a table can state "no error" as "".
std::string text(const base::Error& err) { return err ? err.Message() : ""; }

const std::string kMissing =
    "Missing required Security Scheme 'missing' in Components.SecuritySchemes. For more "
    "information please visit " +
    std::string(kSecurityRequirementObjectURL);
const std::string kKeyScheme =
    R"("components":{"securitySchemes":{"key":{"type":"apiKey","name":"k","in":"header"}}})";

// Each document goes through both entry points. The expected texts differ only where the
// protected-resource metadata is concerned: a missing resource fails the plain check, while
// missing authorization servers beside a resource fail the MCP one.
TEST(Validate, MessagesOfBothEntryPoints) {
  struct Case {
    const char* name;
    std::string members, auth;
    std::string want, want_mcp;
  };
  // Messages are separated by a newline and follow the order of the checks: document, security
  // requirements, then metadata.
  const Case cases[] = {
      {"valid", kKeyScheme + R"(,"security":[{"key":[]}])", "", "", ""},
      {"no top-level security, no components", "", "", "", ""},
      {"requirement without components", R"("security":[{"key":[]}])", "",
       "No components or security schemes present in OAS",
       "No components or security schemes present in OAS"},
      // Mirror mode: on an MCP API, metadata without resource and
      // authorization servers copies the upstream's.
      {"undeclared scheme and metadata without resource",
       kKeyScheme + R"(,"security":[{"key":[],"missing":[]}])",
       R"({"enabled":true,"protectedResourceMetadata":{"enabled":true}})",
       kMissing + "\nprotectedResourceMetadata.resource is required when enabled", kMissing},
      {"metadata with a resource and no authorization servers", "",
       R"({"enabled":true,"protectedResourceMetadata":{"enabled":true,"resource":"https://r"}})",
       "",
       "protectedResourceMetadata.authorizationServers must have at least one entry for MCP APIs"},
      {"disabled metadata", "", R"({"protectedResourceMetadata":{"enabled":false}})", "", ""},
      {"document failure comes first", R"("servers":[{"url":""}],"security":[{"key":[]}])",
       R"({"protectedResourceMetadata":{"enabled":true}})",
       "invalid servers: value of url must be a non-empty string\nNo components or security "
       "schemes present in OAS\nprotectedResourceMetadata.resource is required when enabled",
       "invalid servers: value of url must be a non-empty string\nNo components or security "
       "schemes present in OAS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OAS doc = validationDocument(c.members, c.auth);
    EXPECT_EQ(text(doc.Validate(base::Background())), c.want);
    EXPECT_EQ(text(doc.ValidateForMCP(base::Background())), c.want_mcp);
  }
}

// A method fails only if the mode is compliant, the method is enabled and neither list of
// requirements names it. The cases lift these conditions one at a time, and one or two offending
// names switch the wording between "auth" and "auth methods".
TEST(Validate, CompliantModeNeedsEveryEnabledMethodInARequirement) {
  struct Case {
    const char* name;
    std::string auth;
    std::string want;
  };
  const std::string mode = R"("securityProcessingMode":"compliant")";
  const Case cases[] = {
      {"hmac only", mode + R"(,"hmac":{"enabled":true})",
       "invalid multi-auth configuration: hmac auth enabled but not configured in a security "
       "requirement"},
      {"hmac and oidc", mode + R"(,"hmac":{"enabled":true},"oidc":{"enabled":true})",
       "invalid multi-auth configuration: hmac and oidc auth methods enabled but not configured "
       "in a security requirement"},
      {"custom and a raw vendor scheme",
       mode + R"(,"custom":{"enabled":true},"securitySchemes":{"jwt":{"enabled":true}})",
       "invalid multi-auth configuration: custom and jwt auth methods enabled but not configured "
       "in a security requirement"},
      {"named in the vendor requirements",
       mode + R"(,"hmac":{"enabled":true},"security":[["hmac"]])", ""},
      {"named in the top-level requirements",
       mode + R"(,"securitySchemes":{"key":{"enabled":true}})", ""},
      {"disabled blocks", mode + R"(,"hmac":{"enabled":false},"oidc":{"enabled":false})", ""},
      {"enabled given as text", mode + R"(,"securitySchemes":{"jwt":{"enabled":"true"}})", ""},
      {"another mode", R"("securityProcessingMode":"legacy","hmac":{"enabled":true})", ""},
      {"no mode", R"("hmac":{"enabled":true})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The only top-level requirement names "key", which the components declare. The other checks
    // therefore stay silent, and Validate must return exactly the message of the compliant-mode
    // check.
    OAS doc = validationDocument(kKeyScheme + R"(,"security":[{"key":[]}])", "{" + c.auth + "}");
    EXPECT_EQ(text(doc.validateCompliantModeAuthentication()), c.want);
    EXPECT_EQ(text(doc.Validate(base::Background())), c.want);
  }
}

// Typed vendor schemes count by their own flag; a Token's only when it is
// present and true.
TEST(Validate, CompliantModeReadsTypedSchemes) {
  // "basic" is enabled but named in the requirement, and "off" has no flag, so only "key" and
  // "jwt" are left to report. They are written as key, jwt but reported as "jwt and key", in name
  // order. "basic" is not declared in the components, which Validate would report too, so the test
  // calls the single check.
  OAS doc = validationDocument(
      R"("components":{"securitySchemes":{"key":{"type":"apiKey","name":"k","in":"header"},)"
      R"("jwt":{"type":"http","scheme":"bearer","bearerFormat":"JWT"}}},"security":[{"basic":[]}])",
      R"({"securityProcessingMode":"compliant","securitySchemes":{"key":{"enabled":true},)"
      R"("jwt":{"enabled":true},"basic":{"enabled":true},"off":{}}})");
  doc.Initialize();
  // Shows that Initialize has produced typed records; otherwise the raw-object path would be
  // tested instead.
  ASSERT_TRUE(doc.getVorlTokenAuth("key"));
  ASSERT_TRUE(doc.getVorlJWTAuth("jwt"));
  EXPECT_EQ(text(doc.validateCompliantModeAuthentication()),
            "invalid multi-auth configuration: jwt and key auth methods enabled but not "
            "configured in a security requirement");
  // Removing the flag must stop the token from counting. One name is then left, and the message
  // changes to the singular "auth".
  doc.getVorlTokenAuth("key")->Enabled = nullptr;
  EXPECT_EQ(text(doc.validateCompliantModeAuthentication()),
            "invalid multi-auth configuration: jwt auth enabled but not configured in a security "
            "requirement");
}

// JSON Schema 2020-12 rules (here: the type "null") apply to 3.1
// documents only, whatever options the caller passes.
TEST(Validate, JSONSchema2020RulesForOpenAPI31) {
  const std::string schema = R"("components":{"schemas":{"Nothing":{"type":"null"}}})";
  // An option that does nothing, there to give the caller's list a size of one.
  const openapi3::ValidationOptionList caller = {[](openapi3::ValidationOptions&) {}};
  OAS v31 = validationDocument(schema, "", "3.1.0");
  EXPECT_EQ(text(v31.Validate(base::Background(), caller)), "");
  // The 2020-12 option must go into a copy; a size of 2 here would mean that the caller's own list
  // had grown.
  EXPECT_EQ(caller.size(), 1u);
  OAS v30 = validationDocument(schema, "", "3.0.3");
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // library's remaining wording open.
  EXPECT_NE(text(v30.Validate(base::Background(), caller)).rfind("invalid components: ", 0),
            std::string::npos);
}

TEST(Normalize, JWTSingleValuesTakeTheFirstListEntry) {
  // Where a list and its single value are both given, the first list entry wins: "roles" replaces
  // "old" as the policy field, and "scp" replaces "old" as the scope claim.
  OAS doc = validationDocument(
      R"("components":{"securitySchemes":{"jwt":{"type":"http","scheme":"bearer",)"
      R"("bearerFormat":"JWT"}}},"security":[{"jwt":[]}])",
      R"({"enabled":true,"securitySchemes":{"jwt":{"enabled":true,)"
      R"("basePolicyClaims":["roles","groups"],"policyFieldName":"old","identityBaseField":"sub",)"
      R"("scopes":{"claimName":"old","claims":["scp","scope"]}}}})");
  doc.Normalize();
  auto jwt = doc.getVorlJWTAuth("jwt");
  ASSERT_TRUE(jwt);
  EXPECT_EQ(jwt->PolicyFieldName, "roles");
  // No list is given for this value, so Normalize must leave it as it was.
  EXPECT_EQ(jwt->IdentityBaseField, "sub");
  ASSERT_TRUE(jwt->Scopes);
  EXPECT_EQ(jwt->Scopes->ClaimName, "scp");

  // Normalize must accept a document without the gateway extension and must not create one.
  OAS without = validationDocument("");
  without.Normalize();
  EXPECT_FALSE(without.GetVorlExtension());
}

}  // namespace
}  // namespace norq::gateway::apidef::oas
