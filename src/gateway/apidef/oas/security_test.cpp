/*
 * Checks the conversion of authentication settings between a classic APIDefinition and an OAS
 * document with its gateway extension, in both directions. The fill tests prepare a classic
 * definition, run fillSecurity or the narrower fillOAuthScheme on a document, and compare parts of
 * that document as JSON text. The extract tests go the other way, from a document text to the
 * fields of a definition. The rest cover which scheme names count as proprietary and how generic
 * vendor entries become typed records. Because the comparisons are on exact text, key order and
 * the difference between null, an empty object and an empty list are part of the expected
 * behaviour.
 */
#include "gateway/apidef/oas/security.h"

#include <gtest/gtest.h>

#include "base/gofmt.h"
#include "gateway/apidef/oas/oas.h"
#include "gateway/apidef/oas/oauth2.h"
#include "gateway/apidef/oas/testing_security_test.h"
#include "gateway/apidef/testing_golden.h"

namespace norq::gateway::apidef::oas {
namespace {

using apidef::testing::JSON;
using testing::SecurityDocument;
using testing::SecurityParts;

// Has no components, security or gateway extension, so whatever a fill test finds there afterwards
// was put there by the conversion or by the test's own setup.
constexpr const char* kSecurityBareDoc =
    R"({"openapi":"3.0.3","info":{"title":"t","version":"1"},"paths":{}})";

// A document with the gateway extension and an authentication block in
// the given mode.
OAS ModeDocument(const std::string& mode) {
  OAS doc = SecurityDocument(kSecurityBareDoc);
  auto ext = reflect::Ptr<XVorlAPIGateway>::Make();
  ext->Server.Authentication = reflect::Ptr<Authentication>::Make();
  // The mode lives in the document, not in the classic definition, so it has to be in place before
  // fillSecurity runs.
  ext->Server.Authentication->SecurityProcessingMode = mode;
  doc.SetVorlExtension(ext);
  return doc;
}

// A classic definition with the custom auth check and id extractor off,
// as stored definitions have them.
apidef::APIDefinition SecurityClassic() {
  apidef::APIDefinition api;
  api.CustomMiddleware.AuthCheck.Disabled = true;
  api.CustomMiddleware.IdExtractor.Disabled = true;
  return api;
}

// The header defaults to "Authorization". A test that wants an entry without a key location passes
// or assigns an empty header name and also sets DisableHeader.
apidef::AuthConfig NamedEntry(std::string name, std::string header = "Authorization") {
  apidef::AuthConfig e;
  e.Name = std::move(name);
  e.AuthHeaderName = std::move(header);
  return e;
}

// A classic requirement may mix names the document can express with proprietary ones such as hmac.
// In legacy mode the requirement is split by name: {jwtA, hmac} gives jwtA to the document and
// hmac to the vendor list. In compliant mode a mixed requirement moves whole to the vendor list,
// because splitting it would lose the fact that both are needed together.
TEST(FillSecurity, RequirementSplitByMode) {
  using Reqs = reflect::Slice<reflect::Slice<std::string>>;
  using ScopeList = reflect::Slice<reflect::Map<std::string, reflect::Slice<std::string>>>;
  struct Case {
    const char* name;
    const char* mode;
    // The outer list holds alternatives; the names of an inner list are required together.
    Reqs requirements;
    // One map per requirement, from scheme name to scopes. When present it wins over requirements:
    // the "scopes decide" row lists a and b there, yet x and y come out.
    ScopeList scopes;
    const char* security;
    const char* vendor;
  };
  // An empty mode behaves as legacy. Scopes survive for the oauth2 scheme o but are emptied for
  // the apiKey scheme key, since OpenAPI 3.0 gives scope lists a meaning just for oauth2 and
  // openIdConnect. With no requirements at all, the registered names are joined into a single
  // requirement, and the vendor list stays null in both modes.
  const Case cases[] = {
      {"legacy mixed", "", {{"jwtA", "hmac"}}, {}, R"([{"jwtA":[]}])", R"([["hmac"]])"},
      {"compliant mixed", "compliant", {{"jwtA", "hmac"}}, {}, "null", R"([["jwtA","hmac"]])"},
      {"compliant apart",
       "compliant",
       {{"jwtA"}, {"hmac"}},
       {},
       R"([{"jwtA":[]}])",
       R"([["hmac"]])"},
      {"compliant none", "compliant", {}, {}, R"([{"jwtA":[],"key":[]}])", "null"},
      {"legacy none", "legacy", {}, {}, R"([{"jwtA":[],"key":[]}])", "null"},
      {"scopes decide",
       "",
       {{"a", "b"}},
       {{{"x", {}}}, {{"y", {}}}},
       R"([{"x":[]},{"y":[]}])",
       "null"},
      {"oauth2 scopes",
       "",
       {{"o"}},
       {{{"o", {"read", "write"}}}},
       R"([{"o":["read","write"]}])",
       "null"},
      {"apiKey scopes", "", {{"key"}}, {{{"key", {"read"}}}}, R"([{"key":[]}])", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OAS doc = ModeDocument(c.mode);
    apidef::APIDefinition api = SecurityClassic();
    // Registers jwtA, key and o. The names hmac, a, b, x and y used by the rows have no entry
    // here.
    api.AuthConfigs = {
        {"jwt", NamedEntry("jwtA")}, {"authToken", NamedEntry("key")}, {"oauth", NamedEntry("o")}};
    api.EnableJWT = true;
    api.UseStandardAuth = true;
    api.UseOauth2 = true;
    api.SecurityRequirements = c.requirements;
    api.SecurityRequirementScopes = c.scopes;
    // These two rows expect a default requirement of exactly jwtA and key, so the oauth entry must
    // not be registered. The rows are picked by their name; renaming one means changing this
    // condition too.
    if (std::string(c.name) == "compliant none" || std::string(c.name) == "legacy none") {
      // The erase needs a valid iterator, which holds because the entry was set a few lines above
      // in the same pass.
      api.AuthConfigs.Items().erase(api.AuthConfigs.find("oauth"));
      api.UseOauth2 = false;
    }
    doc.fillSecurity(api);
    EXPECT_EQ(JSON(doc.Security), c.security);
    // The dereference relies on ModeDocument having created the authentication block.
    EXPECT_EQ(JSON(doc.getVorlAuthentication()->Security), c.vendor);
  }
}

// In legacy mode a fill adds to what the document holds instead of replacing it. In the second
// half b joins the object that already contains old, so the result is one requirement asking for
// both and not two alternatives.
TEST(FillSecurity, LegacyKeepsDocumentRequirementsAndVendorList) {
  OAS doc = SecurityDocument(
      R"({"openapi":"3.0.3","info":{"title":"t","version":"1"},"paths":{},"security":[{"old":[]}],)"
      R"("x-vorl-api-gateway":{"server":{"listenPath":{"value":"/"},"authentication":{"security":[["hmac"]]}}}})");
  apidef::APIDefinition api = SecurityClassic();
  api.UseKeylessAccess = true;
  api.AuthConfigs = {{"basic", NamedEntry("b")}};
  api.SecurityRequirements = {{"b"}};
  doc.fillSecurity(api);
  // The classic requirements hold no proprietary name: the vendor list stays.
  EXPECT_EQ(JSON(doc.getVorlAuthentication()->Security), R"([["hmac"]])");

  OAS keep = SecurityDocument(
      R"({"openapi":"3.0.3","info":{"title":"t","version":"1"},"paths":{},"security":[{"old":[]}],)"
      R"("x-vorl-api-gateway":{"server":{"listenPath":{"value":"/"}}}})");
  apidef::APIDefinition none = SecurityClassic();
  none.AuthConfigs = {{"basic", NamedEntry("b")}};
  // Switched off, with the header disabled and its name cleared, the entry leaves nothing for a
  // vendor record to hold.
  none.UseBasicAuth = false;
  none.AuthConfigs["basic"].DisableHeader = true;
  none.AuthConfigs["basic"].AuthHeaderName.clear();
  keep.fillSecurity(none);
  // An empty basic record is deleted, so the vendor map is empty and the
  // requirements keep what they held plus the registered name.
  EXPECT_EQ(JSON(keep.Security), R"([{"b":[],"old":[]}])");
  // The document scheme b is still created although its vendor record is gone, and the block stays
  // enabled. The keyless definition at the end of the JWT merge test ends with a null block
  // instead.
  EXPECT_EQ(SecurityParts(keep),
            R"({"security":[{"b":[],"old":[]}],"schemes":{"b":{"scheme":"basic","type":"http"}},)"
            R"("authentication":{"enabled":true}})");
}

// UseCertificate on the classic token entry has two possible homes in the document. If the stored
// token already carries enableClientCertificate, the flag stays there; otherwise it becomes the
// separate certificateAuth setting. The rows show that it is written to one of them, not both.
TEST(FillSecurity, OlderCertificateFormStaysOnTheToken) {
  struct Case {
    const char* auth;
    const char* want;
  };
  const Case cases[] = {
      {R"({"securitySchemes":{"key":{"enabled":true,"enableClientCertificate":true}}})",
       R"({"enabled":true,"securitySchemes":{"key":{"enabled":true,"enableClientCertificate":true}}})"},
      {R"({})",
       R"({"enabled":true,"securitySchemes":{"key":{"enabled":true}},"certificateAuth":{"enabled":true}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.auth);
    OAS doc = SecurityDocument(
        std::string(
            R"({"openapi":"3.0.3","info":{"title":"t","version":"1"},"paths":{},)"
            R"("x-vorl-api-gateway":{"server":{"listenPath":{"value":"/"},"authentication":)") +
        c.auth + "}}}");
    apidef::APIDefinition api = SecurityClassic();
    api.UseStandardAuth = true;
    api.AuthConfigs = {{"authToken", NamedEntry("key")}};
    api.AuthConfigs["authToken"].UseCertificate = true;
    doc.fillSecurity(api);
    // The token shows no header although the entry names Authorization, because the main key
    // location goes into the document's apiKey scheme.
    EXPECT_EQ(JSON(doc.getVorlAuthentication()), c.want);
  }
}

// An apiKey scheme can name one location, while the classic entry here has two: the header
// Authorization and the query parameter k. The one matching the scheme's "in" moves into the
// scheme and the other stays on the vendor token. A newly created scheme takes the header.
TEST(FillToken, LocationMovesIntoTheDocumentScheme) {
  struct Case {
    const char* existing;  // the document scheme "key" before, or ""
    const char* scheme;
    const char* token;
  };
  // With "in" set to query, the scheme gets the name k and the token keeps the header. With
  // "body", which matches no location, the scheme loses its "in" and the token keeps both, so no
  // location is lost.
  const Case cases[] = {
      {"", R"({"in":"header","name":"Authorization","type":"apiKey"})",
       R"({"enabled":true,"query":{"enabled":true,"name":"k"}})"},
      {R"({"type":"apiKey","in":"query"})", R"({"in":"query","name":"k","type":"apiKey"})",
       R"({"enabled":true,"header":{"enabled":true,"name":"Authorization"}})"},
      {R"({"type":"apiKey","in":"body"})", R"({"type":"apiKey"})",
       R"({"enabled":true,"header":{"enabled":true,"name":"Authorization"},"query":{"enabled":true,"name":"k"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.existing);
    std::string text = R"({"openapi":"3.0.3","info":{"title":"t","version":"1"},"paths":{})";
    if (*c.existing != '\0') {
      text += std::string(R"(,"components":{"securitySchemes":{"key":)") + c.existing + "}}";
    }
    OAS doc = SecurityDocument(text + "}");
    // This extension has no authentication block, so the token read back below sits in a block the
    // fill created.
    doc.SetVorlExtension(reflect::Ptr<XVorlAPIGateway>::Make());
    apidef::APIDefinition api = SecurityClassic();
    api.UseStandardAuth = true;
    apidef::AuthConfig entry = NamedEntry("key");
    entry.UseParam = true;
    entry.ParamName = "k";
    api.AuthConfigs = {{"authToken", entry}};
    doc.fillSecurity(api);
    EXPECT_EQ(JSON(doc.Components->SecuritySchemes["key"]), c.scheme);
    EXPECT_EQ(JSON((*doc.getVorlSecuritySchemes())["key"]), c.token);
    EXPECT_EQ(JSON(doc.Security), R"([{"key":[]}])");
  }
}

// Access types select the flows of the oauth2 scheme. One without a flow of its own, such as
// refresh_token, still produces the scheme, with an empty flows object.
TEST(FillOAuthScheme, FlowsForAccessTypes) {
  OAS fresh = SecurityDocument(kSecurityBareDoc);
  fresh.fillOAuthScheme({"refresh_token"}, "o");
  EXPECT_EQ(JSON(fresh.Components->SecuritySchemes["o"]), R"({"flows":{},"type":"oauth2"})");

  OAS doc = SecurityDocument(
      R"({"openapi":"3.0.3","info":{"title":"t","version":"1"},"paths":{},"components":{"securitySchemes":)"
      R"({"o":{"type":"oauth2","flows":{"authorizationCode":{"authorizationUrl":"/mine","scopes":{"a":"b"}}}}}}})");
  // The stored authorizationCode flow keeps its own URL "/mine" and its scopes and gains just the
  // tokenUrl it lacked. The password flow is added with default values, and "unknown" is ignored
  // without an error.
  doc.fillOAuthScheme({"authorization_code", "password", "unknown"}, "o");
  EXPECT_EQ(JSON(doc.Components->SecuritySchemes["o"]),
            R"({"flows":{"authorizationCode":{"authorizationUrl":"/mine","scopes":{"a":"b"},)"
            R"("tokenUrl":"/oauth/token"},"password":{"scopes":{},"tokenUrl":"/oauth/token"}},)"
            R"("type":"oauth2"})");
}

// The classic definition holds a single identity claim and a single scope claim, the extension a
// list of each. The classic value is moved to the front of its list without being duplicated:
// [email, sub] with "sub" becomes [sub, email], and [a, scope] with "scope" becomes [scope, a].
// The issuer, jti and custom claim settings must come through the fill unchanged.
TEST(FillJWT, MergesExtensionOnlySettings) {
  OAS doc = SecurityDocument(
      R"({"openapi":"3.0.3","info":{"title":"t","version":"1"},"paths":{},"security":[{"jwtA":[]}],)"
      R"("components":{"securitySchemes":{"jwtA":{"type":"http","scheme":"bearer","bearerFormat":"JWT"}}},)"
      R"("x-vorl-api-gateway":{"server":{"listenPath":{"value":"/"},"authentication":{"securitySchemes":)"
      R"({"jwtA":{"enabled":true,"subjectClaims":["email","sub"],"allowedIssuers":["iss"],)"
      R"("jtiValidation":{"enabled":true},"scopes":{"claims":["a","scope"]},)"
      R"("customClaimValidation":{"role":{"type":"exact_match"}}}}}}}})");
  apidef::APIDefinition api = SecurityClassic();
  api.EnableJWT = true;
  api.JWTIdentityBaseField = "sub";
  api.Scopes.JWT.ScopeClaimName = "scope";
  api.AuthConfigs = {{"jwt", NamedEntry("jwtA")}};
  doc.fillSecurity(api);
  // Unlike an apiKey token, the JWT record keeps its header, since an OpenAPI http scheme has no
  // field for a location.
  EXPECT_EQ(
      JSON((*doc.getVorlSecuritySchemes())["jwtA"]),
      R"({"enabled":true,"header":{"enabled":true,"name":"Authorization"},"identityBaseField":"sub",)"
      R"("subjectClaims":["sub","email"],"scopes":{"claimName":"scope","claims":["scope","a"]},)"
      R"("allowedIssuers":["iss"],"jtiValidation":{"enabled":true},)"
      R"("customClaimValidation":{"role":{"type":"exact_match"}}})");

  // Nothing to say: the vendor record goes, the document keeps the scheme.
  OAS empty = SecurityDocument(kSecurityBareDoc);
  empty.SetVorlExtension(reflect::Ptr<XVorlAPIGateway>::Make());
  apidef::APIDefinition off = SecurityClassic();
  // Keyless access together with an entry that has no header leaves the whole authentication block
  // empty, so the block itself ends as null, not just the jwtA record.
  off.UseKeylessAccess = true;
  off.AuthConfigs = {{"jwt", NamedEntry("jwtA", "")}};
  off.AuthConfigs["jwt"].DisableHeader = true;
  empty.fillSecurity(off);
  EXPECT_EQ(
      SecurityParts(empty),
      R"({"security":[{"jwtA":[]}],"schemes":{"jwtA":{"bearerFormat":"JWT","scheme":"bearer",)"
      R"("type":"http"}},"authentication":null})");
}

// An empty OAuth record is handled unlike an empty basic or JWT one: its name stays in the vendor
// map with a null value.
TEST(FillOAuth, EmptyRecordsStayAsNull) {
  OAS doc = SecurityDocument(kSecurityBareDoc);
  doc.SetVorlExtension(reflect::Ptr<XVorlAPIGateway>::Make());
  apidef::APIDefinition api = SecurityClassic();
  api.AuthConfigs = {{"oauth", NamedEntry("o", "")}};
  api.AuthConfigs["oauth"].DisableHeader = true;
  // AuthConfigs has no entry for this method, so both its vendor record and its document scheme
  // land under the name externalOAuth.
  api.ExternalOAuth.Enabled = true;
  doc.fillSecurity(api);
  EXPECT_EQ(
      JSON(doc.getVorlAuthentication()),
      R"({"enabled":true,"securitySchemes":{"externalOAuth":{"enabled":true,"providers":null},"o":null}})");
  EXPECT_EQ(JSON(doc.Components->SecuritySchemes["externalOAuth"]),
            R"({"flows":{"authorizationCode":{"authorizationUrl":"/oauth/authorize","scopes":{},)"
            R"("tokenUrl":"/oauth/token"}},"type":"oauth2"})");
  // A null entry is not a typed record, and the name counts as proprietary.
  EXPECT_TRUE(doc.isProprietaryAuthScheme("o"));
}

TEST(ProprietarySchemes, Rules) {
  OAS doc = SecurityDocument(
      R"({"openapi":"3.0.3","info":{"title":"t","version":"1"},"paths":{},)"
      R"("components":{"securitySchemes":{"declared":{"type":"apiKey","in":"header","name":"k"}}},)"
      R"("x-vorl-api-gateway":{"server":{"listenPath":{"value":"/"},"authentication":{)"
      R"("security":[["jwtA","hmac"],["key"],["hmac","mtls"],["undeclared"]],)"
      R"("securitySchemes":{"raw":{"enabled":true},"declared":{"enabled":true}}}}}})");
  // The name "custom" occurs nowhere in the document, so it is recognised by itself. "undeclared"
  // counts because the vendor security list mentions it, and the last check shows that it does not
  // count without that list.
  EXPECT_TRUE(doc.isProprietaryAuthScheme("custom"));
  EXPECT_TRUE(doc.isProprietaryAuthScheme("undeclared"));
  EXPECT_FALSE(doc.isProprietaryAuthScheme("nothing"));
  EXPECT_TRUE(doc.isProprietaryAuthScheme("raw"));
  // Order matters here: this accessor converts the generic entry to a Token and writes it back
  // into the map, so the next check runs against a typed record.
  ASSERT_TRUE(doc.getVorlTokenAuth("declared"));
  EXPECT_FALSE(doc.isProprietaryAuthScheme("declared"));
  // Just the first requirement mixes a standard method with a proprietary one. The name jwtA is
  // reported even though the document declares no scheme for it.
  EXPECT_EQ(doc.identifyMixedVendorAuthSchemes(), (std::set<std::string>{"jwtA"}));
  OAS none = SecurityDocument(kSecurityBareDoc);
  EXPECT_TRUE(none.identifyMixedVendorAuthSchemes().empty());
  EXPECT_FALSE(none.isProprietaryAuthScheme("undeclared"));
}

// Used as a format string: the first %s takes the security array, the second the authentication
// block. A literal percent sign added here would have to be doubled.
constexpr const char* kExtractDoc =
    R"({"openapi":"3.0.3","info":{"title":"t","version":"1"},"paths":{},"security":%s,)"
    R"("components":{"securitySchemes":{"jwtA":{"type":"http","scheme":"bearer","bearerFormat":"JWT"},)"
    R"("k1":{"type":"apiKey","in":"header","name":"X-K1"},"k2":{"type":"apiKey","in":"query","name":"k2"},)"
    R"("basicA":{"type":"http","scheme":"basic"}}},)"
    R"("x-vorl-api-gateway":{"server":{"listenPath":{"value":"/"},"authentication":%s}}})";

// Both arguments are pasted in as raw JSON without quoting, so each must be a complete JSON value.
OAS ExtractDocument(const char* security, const char* auth) {
  return SecurityDocument(base::Sprintf(kExtractDoc, security, auth));
}

// Extraction fills two fields, the lists of names and the matching scope maps, and switches on the
// methods in use. In legacy mode a lone one-name requirement leaves the name list null, while its
// scopes are still kept.
TEST(ExtractSecurity, RequirementsByMode) {
  struct Case {
    const char* name;
    const char* security;
    const char* auth;
    const char* requirements;
    const char* scopes;
    // Expected both for EnableJWT and for the presence of the "jwt" entry, which must agree.
    bool jwt;
  };
  // In the compliant row the document's lone jwtA requirement is dropped because the vendor list
  // already has jwtA together with hmac; keeping it would let a JWT alone suffice. The scope list
  // gets one empty map to match. In the legacy row with two alternatives both are listed, but jwt
  // stays false because the methods are taken from the first, basicA.
  const Case cases[] = {
      {"compliant mixed drops the one-name requirement", R"([{"jwtA":[]}])",
       R"({"enabled":true,"securityProcessingMode":"compliant","security":[["jwtA","hmac"]],)"
       R"("securitySchemes":{"jwtA":{"enabled":true}}})",
       R"([["jwtA","hmac"]])", "[{}]", true},
      {"legacy one name", R"([{"jwtA":["s"]}])",
       R"({"enabled":true,"securitySchemes":{"jwtA":{"enabled":true}}})", "null",
       R"([{"jwtA":["s"]}])", true},
      {"legacy two names", R"([{"jwtA":[],"basicA":[]}])",
       R"({"enabled":true,"securitySchemes":{"jwtA":{"enabled":true}}})", R"([["basicA","jwtA"]])",
       R"([{"basicA":[],"jwtA":[]}])", true},
      {"legacy first requirement only", R"([{"basicA":[]},{"jwtA":[]}])",
       R"({"enabled":true,"securitySchemes":{"jwtA":{"enabled":true}}})",
       R"([["basicA"],["jwtA"]])", R"([{"basicA":[]},{"jwtA":[]}])", false},
      {"legacy disabled and no vendor schemes", R"([{"jwtA":[]}])", R"({})", "null",
       R"([{"jwtA":[]}])", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OAS doc = ExtractDocument(c.security, c.auth);
    apidef::APIDefinition api = SecurityClassic();
    doc.extractSecurityTo(&api);
    EXPECT_EQ(JSON(api.SecurityRequirements), c.requirements);
    EXPECT_EQ(JSON(api.SecurityRequirementScopes), c.scopes);
    EXPECT_EQ(api.EnableJWT, c.jwt);
    EXPECT_EQ(api.AuthConfigs.contains("jwt"), c.jwt);
  }
  // Same document as the "first requirement only" row: the JWT lookup also ignores a scheme that
  // appears just in the second alternative.
  OAS second = ExtractDocument(R"([{"basicA":[]},{"jwtA":[]}])",
                               R"({"enabled":true,"securitySchemes":{"jwtA":{"enabled":true}}})");
  EXPECT_FALSE(second.GetJWTConfiguration());
}

// The classic definition has a single authToken entry, so two API keys in one requirement compete
// for it. The enabled one wins, here k2 over k1; if both are disabled, k1 fills the entry and
// standard auth stays off.
TEST(ExtractSecurity, TwoAPIKeysInOneRequirement) {
  struct Case {
    const char* schemes;
    const char* name;
    bool standard;
  };
  const Case cases[] = {
      {R"({"k1":{"enabled":false},"k2":{"enabled":true}})", "k2", true},
      {R"({"k1":{"enabled":false},"k2":{"enabled":false}})", "k1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.schemes);
    // The temporary string behind c_str() lives until this full expression ends, which covers the
    // call. Keeping the pointer in a variable first would leave it dangling.
    OAS doc = ExtractDocument(
        R"([{"k1":[],"k2":[]}])",
        (std::string(R"({"enabled":true,"securitySchemes":)") + c.schemes + "}").c_str());
    apidef::APIDefinition api = SecurityClassic();
    doc.extractSecurityTo(&api);
    EXPECT_EQ(api.AuthConfigs["authToken"].Name, c.name);
    EXPECT_EQ(api.UseStandardAuth, c.standard);
  }
}

TEST(ExtractSecurity, NoBlockOrNoSchemes) {
  OAS doc = SecurityDocument(
      R"({"openapi":"3.0.3","info":{"title":"t","version":"1"},"paths":{},"security":[{"a":[]}],)"
      R"("x-vorl-api-gateway":{"server":{"listenPath":{"value":"/"}}}})");
  apidef::APIDefinition api = SecurityClassic();
  // Set beforehand to show that extraction clears a method flag left over in the target and does
  // not merely skip it.
  api.UseStandardAuth = true;
  doc.extractSecurityTo(&api);
  EXPECT_TRUE(api.UseKeylessAccess);
  EXPECT_FALSE(api.UseStandardAuth);
  EXPECT_TRUE(api.SecurityRequirements.IsNil());
  EXPECT_TRUE(api.SecurityRequirementScopes.IsNil());
  // Extraction must not create the block as a side effect.
  EXPECT_FALSE(doc.getVorlAuthentication());
}

// The document scheme decides the main key location. Its cookie name "sid" replaces the vendor's
// "c", and the cookie is used even though the vendor record has it disabled. With no header
// location given, the header ends up disabled.
TEST(ExtractToken, DocumentSchemeGivesTheMainLocation) {
  OAS doc = SecurityDocument(
      R"({"openapi":"3.0.3","info":{"title":"t","version":"1"},"paths":{},"security":[{"key":[]}],)"
      R"("components":{"securitySchemes":{"key":{"type":"apiKey","in":"cookie","name":"sid"}}},)"
      R"("x-vorl-api-gateway":{"server":{"listenPath":{"value":"/"},"authentication":{"enabled":true,)"
      R"("securitySchemes":{"key":{"enabled":true,"cookie":{"enabled":false,"name":"c"}}}}}}})");
  apidef::APIDefinition api = SecurityClassic();
  doc.extractSecurityTo(&api);
  const apidef::AuthConfig& e = api.AuthConfigs["authToken"];
  EXPECT_EQ(e.Name, "key");
  EXPECT_EQ(e.CookieName, "sid");
  EXPECT_TRUE(e.UseCookie);
  EXPECT_TRUE(e.DisableHeader);
  EXPECT_TRUE(api.UseStandardAuth);
}

TEST(ExtractOAuth, AccessTypesFromFlows) {
  struct Case {
    const char* vendor;
    const char* flows;
    const char* want;
  };
  // The result does not follow the order of the flows: refresh_token comes first, from the vendor
  // flag, then password, then the implicit flow under the name __implicit.
  const Case cases[] = {
      {R"({"enabled":true,"refreshToken":true})",
       R"({"implicit":{"authorizationUrl":"/a","scopes":{}},"password":{"tokenUrl":"/t","scopes":{}}})",
       R"(["refresh_token","password","__implicit"])"},
      {"null", R"({"clientCredentials":{"tokenUrl":"/t","scopes":{}}})", "null"},
      {R"({"enabled":true})", R"({"clientCredentials":{"tokenUrl":"/t","scopes":{}}})",
       R"(["client_credentials"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vendor);
    // The arguments are flows, then vendor, the reverse of the field order in Case.
    OAS doc = SecurityDocument(base::Sprintf(
        R"({"openapi":"3.0.3","info":{"title":"t","version":"1"},"paths":{},"security":[{"o":[]}],)"
        R"("components":{"securitySchemes":{"o":{"type":"oauth2","flows":%s}}},)"
        R"("x-vorl-api-gateway":{"server":{"listenPath":{"value":"/"},"authentication":{"enabled":true,)"
        R"("securitySchemes":{"o":%s}}}}})",
        c.flows, c.vendor));
    apidef::APIDefinition api = SecurityClassic();
    doc.extractSecurityTo(&api);
    // A null vendor entry extracts nothing at all.
    EXPECT_EQ(JSON(api.Oauth2Meta.AllowedAccessTypes),
              std::string(c.vendor) == "null" ? "null" : c.want);
  }
  // Called directly on a document without an extension, this step still derives the access types
  // from the flows alone.
  OAS direct = SecurityDocument(
      R"({"openapi":"3.0.3","info":{"title":"t","version":"1"},"paths":{},)"
      R"("components":{"securitySchemes":{"o":{"type":"oauth2","flows":{"clientCredentials":{"tokenUrl":"/t","scopes":{}}}}}}})");
  apidef::APIDefinition api = SecurityClassic();
  direct.extractOAuthTo(&api, "o");
  EXPECT_EQ(JSON(api.Oauth2Meta.AllowedAccessTypes), R"(["client_credentials"])");
}

TEST(ExtractExternalOAuth, NullProvidersGiveAnEmptyList) {
  OAS doc = SecurityDocument(kSecurityBareDoc);
  auto ext = reflect::Ptr<XVorlAPIGateway>::Make();
  ext->Server.Authentication = reflect::Ptr<Authentication>::Make();
  // The record is stored in its typed form, so no conversion from a generic object is involved,
  // and its provider list is still nil.
  ext->Server.Authentication->SecuritySchemes = {
      {"e", reflect::Dynamic::Of(reflect::Ptr<ExternalOAuth>::Make())}};
  doc.SetVorlExtension(ext);
  apidef::APIDefinition api = SecurityClassic();
  doc.extractExternalOAuthTo(&api, "e");
  // Both checks are needed to tell an empty list from a nil one.
  EXPECT_FALSE(api.ExternalOAuth.Providers.IsNil());
  EXPECT_TRUE(api.ExternalOAuth.Providers.empty());
}

// The document scheme chooses the record type. The bearer format is compared case-sensitively, so
// "jwt" gives a Token. An oauth2 entry with providers becomes ExternalOAuth, one with
// tokenExchange becomes OAuth2 even when that is disabled, and the plain one becomes OAuth. An
// openIdConnect entry stays a generic object.
TEST(InitializeVendorSchemes, TypesEntriesByDocumentScheme) {
  OAS doc = SecurityDocument(
      R"({"openapi":"3.0.3","info":{"title":"t","version":"1"},"paths":{},"components":{"securitySchemes":{)"
      R"("j":{"type":"http","scheme":"bearer","bearerFormat":"JWT"},)"
      R"("t":{"type":"http","scheme":"bearer","bearerFormat":"jwt"},"b":{"type":"http","scheme":"basic"},)"
      R"("k":{"type":"apiKey","in":"header","name":"K"},"e":{"type":"oauth2","flows":{}},)"
      R"("x":{"type":"oauth2","flows":{}},"o":{"type":"oauth2","flows":{}},"d":{"type":"openIdConnect"}}},)"
      R"("x-vorl-api-gateway":{"server":{"listenPath":{"value":"/"},"authentication":{"securitySchemes":{)"
      R"("j":{"enabled":true},"t":{"enabled":true},"b":{"enabled":true},"k":{"enabled":true},)"
      R"("e":{"enabled":true,"providers":[{}]},"x":{"tokenExchange":{"enabled":false}},)"
      R"("o":{"enabled":true},"d":{"enabled":true}}}}}})");
  doc.Initialize();
  SecuritySchemes& vendor = *doc.getVorlSecuritySchemes();
  // As yields a null pointer when the value holds another type, so these lines check the kind of
  // record and not its contents.
  EXPECT_NE(vendor["j"].As<reflect::Ptr<JWT>>(), nullptr);
  EXPECT_NE(vendor["t"].As<reflect::Ptr<Token>>(), nullptr);
  EXPECT_NE(vendor["b"].As<reflect::Ptr<Basic>>(), nullptr);
  EXPECT_NE(vendor["k"].As<reflect::Ptr<Token>>(), nullptr);
  EXPECT_NE(vendor["e"].As<reflect::Ptr<ExternalOAuth>>(), nullptr);
  EXPECT_NE(vendor["x"].As<reflect::Ptr<OAuth2>>(), nullptr);
  EXPECT_NE(vendor["o"].As<reflect::Ptr<OAuth>>(), nullptr);
  EXPECT_NE(vendor["d"].As<reflect::Dynamic::Object>(), nullptr);
  // A typed OAuth2 record is a standard scheme in the requirement split.
  EXPECT_FALSE(doc.isProprietaryAuthScheme("x"));
}

// A stored definition whose server block does not decode keeps no typed
// authentication; converting it must never make the API keyless.
TEST(ExtractSecurity, UndecodedServerBlockNeverWidensAccess) {
  OAS doc = SecurityDocument(
      R"({"openapi":"3.0.3","info":{"title":"t","version":"1"},"paths":{},"security":[{"key":[]}],)"
      R"("components":{"securitySchemes":{"key":{"type":"apiKey","in":"header","name":"X-Key"}}},)"
      R"("x-vorl-api-gateway":{"info":{"name":"n","state":{"active":true}},)"
      R"("server":{"listenPath":{"value":"/"},"authentication":{"enabled":true,)"
      R"("customKeyLifetime":{"enabled":true,"value":90},"securitySchemes":{"key":{"enabled":true}}}}}})");
  auto ext = doc.GetVorlExtension();
  ASSERT_TRUE(ext);
  // Guards the premise of the test: if the server block decoded, the checks below would say
  // nothing about the undecoded path.
  ASSERT_EQ(ext->UndecodedBlocks(), (std::vector<std::string>{"server"}));
  apidef::APIDefinition api = SecurityClassic();
  doc.ExtractTo(&api);
  EXPECT_FALSE(api.UseKeylessAccess);
  apidef::APIDefinition keyless;
  // The first run shows that extraction does not switch keyless access on; this one shows that it
  // also switches off a value already set.
  keyless.UseKeylessAccess = true;
  doc.ExtractTo(&keyless);
  EXPECT_FALSE(keyless.UseKeylessAccess);
  // The block is written back as stored.
  std::string out;
  // The returned error is true on failure, so a false value here means the document was written.
  ASSERT_FALSE(doc.MarshalJSON(&out));
  EXPECT_NE(out.find(R"("customKeyLifetime":{"enabled":true,"value":90})"), std::string::npos);
}

}  // namespace
}  // namespace norq::gateway::apidef::oas
