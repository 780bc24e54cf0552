/*
 * Checks the authentication records in three ways: their JSON against golden files, their copying
 * to and from the classic definition, and their import from a document's security schemes. Most
 * tests build a record or parse one from JSON, run one step and compare the JSON text, so key
 * order and left-out zero values are part of what is checked. Several tests start from stale
 * values on purpose, to show which are overwritten and which are kept.
 */
#include "gateway/apidef/oas/authentication.h"

#include <gtest/gtest.h>

#include "gateway/apidef/oas/authentication_schemes.h"
#include "gateway/apidef/oas/testing_full_authentication.h"
#include "gateway/apidef/testing_golden.h"

namespace norq::gateway::apidef::oas {
namespace {

using apidef::testing::ExpectGolden;
using apidef::testing::JSON;

// Read back, the scheme entries are generic objects until typed by kind;
// typed, they write the golden again.
TEST(AuthenticationGolden, RecordsMatchGo) {
  const std::string golden = apidef::testing::ReadTestdata("authentication_full.json");
  EXPECT_EQ(JSON(testing::FullAuthentication()), golden);
  Authentication back;
  // Unmarshal returns an error that converts to false on success, hence the negated assertions in
  // these tests.
  ASSERT_FALSE(encoding::json::Unmarshal(golden, &back));
  EXPECT_NE(back.SecuritySchemes["key"].As<reflect::Dynamic::Object>(), nullptr);
  // A null entry keeps its key but holds no value.
  EXPECT_TRUE(back.SecuritySchemes["empty"].IsNil());
  // The second parameter serves only to deduce R and is never read, so callers can pass a null
  // pointer.
  auto type = [&]<class R>(const char* name, R*) {
    auto record = reflect::Ptr<R>::Make();
    // A failed assertion leaves only the lambda. The test goes on with that entry still untyped.
    ASSERT_TRUE(toStructIfMap(back.SecuritySchemes[name], record.get()));
    back.SecuritySchemes[name] = reflect::Dynamic::Of(record);
  };
  type("basic", static_cast<Basic*>(nullptr));
  type("external", static_cast<ExternalOAuth*>(nullptr));
  type("jwt", static_cast<JWT*>(nullptr));
  type("key", static_cast<Token*>(nullptr));
  type("oauth", static_cast<OAuth*>(nullptr));
  EXPECT_EQ(JSON(back), golden);
  // Default-built records pin down which keys are written even when nothing is set.
  ExpectGolden(Authentication(), "authentication_minimal.json");
  ExpectGolden(Token(), "token_minimal.json");
  ExpectGolden(JWT(), "jwt_minimal.json");
  ExpectGolden(ExternalOAuth(), "external_oauth_minimal.json");
}

// Gives an entry with only its name set, so the other fields keep their defaults.
apidef::AuthConfig AuthEntry(std::string name) {
  apidef::AuthConfig e;
  e.Name = std::move(name);
  return e;
}

TEST(AuthenticationFill, HmacOidcAndCertificateOnlyWithClassicEntries) {
  Authentication a;
  a.HMAC = reflect::Ptr<HMAC>::Make(HMAC{true, {}, {"a"}, 1});
  a.OIDC = reflect::Ptr<OIDC>::Make();
  a.OIDC->Enabled = true;
  a.CertificateAuth = reflect::Ptr<CertificateAuth>::Make(CertificateAuth{true});
  apidef::APIDefinition api;
  api.EnableSignatureChecking = false;
  api.UseOpenID = false;
  // Both classic flags are off, yet the blocks keep their values: without entries in AuthConfigs
  // there is nothing to fill them from.
  a.Fill(api);
  EXPECT_EQ(JSON(*a.HMAC), JSON(HMAC{true, {}, {"a"}, 1}));
  EXPECT_TRUE(a.OIDC->Enabled);
  EXPECT_TRUE(a.CertificateAuth->Enabled);

  api.AuthConfigs = {{"hmac", AuthEntry("")}, {"authToken", AuthEntry("key")}};
  api.EnableSignatureChecking = true;
  a.Fill(api);
  // The list {"a"} and the 1 set above are gone, replaced by the classic side's empty values. The
  // header source comes from the entry, whose header is not disabled.
  EXPECT_EQ(JSON(*a.HMAC), R"({"enabled":true,"header":{"enabled":true}})");
  // No "oidc" entry: the block is tested for emptiness only, and kept.
  EXPECT_TRUE(a.OIDC);
  // UseCertificate false empties the block, which goes.
  EXPECT_FALSE(a.CertificateAuth);
}

TEST(AuthenticationExtractTo, AbsentBlocksAndEntries) {
  apidef::APIDefinition api;
  // Preset values that differ from the defaults make it visible whether extraction touches them.
  api.EnableSignatureChecking = true;
  api.HmacAllowedAlgorithms = {"x"};
  api.CustomPluginAuthEnabled = true;
  Authentication a;
  a.Enabled = true;
  a.ExtractTo(&api);
  EXPECT_FALSE(api.UseKeylessAccess);
  // An absent HMAC block leaves the classic flag and its algorithm list alone.
  EXPECT_TRUE(api.EnableSignatureChecking);
  EXPECT_EQ(api.HmacAllowedAlgorithms.size(), 1u);
  // An absent custom block, unlike an absent HMAC block, is written out as switched off: the flag
  // goes from true to false and the auth check is disabled.
  EXPECT_FALSE(api.CustomPluginAuthEnabled);
  EXPECT_TRUE(api.CustomMiddleware.AuthCheck.Disabled);
  EXPECT_FALSE(a.Custom);
  // The map is made present even though no block wrote an entry.
  EXPECT_FALSE(api.AuthConfigs.IsNil());

  // hmac and oidc replace their whole entries; certificateAuth only
  // touches UseCertificate of "authToken".
  apidef::AuthConfig hmac_entry = AuthEntry("h");
  // Each entry gets an extra flag, so that replacing the entry and editing it give different
  // results.
  hmac_entry.UseCertificate = true;
  apidef::AuthConfig token_entry = AuthEntry("key");
  token_entry.ValidateSignature = true;
  api.AuthConfigs = {{"hmac", hmac_entry}, {"authToken", token_entry}};
  a.HMAC = reflect::Ptr<HMAC>::Make();
  a.CertificateAuth = reflect::Ptr<CertificateAuth>::Make(CertificateAuth{true});
  a.ExtractTo(&api);
  EXPECT_FALSE(api.AuthConfigs["hmac"].UseCertificate);
  // The new HMAC block has no header source, which the classic form expresses as a disabled
  // header.
  EXPECT_TRUE(api.AuthConfigs["hmac"].DisableHeader);
  EXPECT_EQ(api.AuthConfigs["authToken"].Name, "key");
  EXPECT_TRUE(api.AuthConfigs["authToken"].UseCertificate);
  EXPECT_TRUE(api.AuthConfigs["authToken"].ValidateSignature);
}

TEST(AuthSources, FillAndExtract) {
  AuthSources s;
  // A default classic entry does not disable its header, so it reads as an enabled, unnamed header
  // source.
  s.Fill(apidef::AuthConfig());
  EXPECT_EQ(JSON(s), R"({"header":{"enabled":true}})");

  struct Case {
    const char* sources;
    bool disable_header;
    const char* header_name;
  };
  // With no header block the header is disabled but the old name stays; a present block always
  // brings its name, even when its flag is false.
  const Case cases[] = {
      {"{}", true, "old"},
      {R"({"header":{"enabled":false,"name":"X"}})", true, "X"},
      {R"({"header":{"enabled":true,"name":"X"}})", false, "X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sources);
    AuthSources in;
    ASSERT_FALSE(encoding::json::Unmarshal(c.sources, &in));
    apidef::AuthConfig e;
    e.AuthHeaderName = "old";
    // None of the cases has a query source, so these two values must come through extraction
    // unchanged.
    e.UseParam = true;
    e.ParamName = "p";
    in.ExtractTo(&e);
    EXPECT_EQ(e.DisableHeader, c.disable_header);
    EXPECT_EQ(e.AuthHeaderName, c.header_name);
    EXPECT_TRUE(e.UseParam);
    EXPECT_EQ(e.ParamName, "p");
  }
}

TEST(Scopes, SortedMappingAndPresentClassicMap) {
  apidef::ScopeClaim classic;
  // Given as write, then read; the list must come out sorted by scope, read first, so that the
  // output does not depend on map order.
  classic.ScopeToPolicy = {{"write", "p2"}, {"read", "p1"}};
  Scopes s;
  s.Fill(classic);
  EXPECT_EQ(
      JSON(s),
      R"({"scopeToPolicyMapping":[{"scope":"read","policyId":"p1"},{"scope":"write","policyId":"p2"}]})");
  Scopes only_claims;
  // Only the claims list is set. Extraction does not take the claim name from it, so the name
  // stays "" until Normalize has run on the owning JWT record.
  only_claims.Claims = {"c"};
  apidef::ScopeClaim out;
  only_claims.ExtractTo(&out);
  EXPECT_FALSE(out.ScopeToPolicy.IsNil());
  EXPECT_TRUE(out.ScopeToPolicy.empty());
  EXPECT_EQ(out.ScopeClaimName, "");
}

TEST(CustomKeyLifetime, SecondsRoundDownAndZeroKeepsValue) {
  struct Case {
    int64_t nanos;
    int64_t seconds;
  };
  // Rounding goes toward minus infinity: 90.9 s gives 90 and -1.5 s gives -2, where plain integer
  // division would give -1.
  for (const Case& c : {Case{90900000000, 90}, Case{-1500000000, -2}}) {
    CustomKeyLifetime k{true, apidef::ReadableDuration(c.nanos), false};
    apidef::APIDefinition api;
    k.ExtractTo(&api);
    EXPECT_EQ(api.SessionLifetime, c.seconds);
  }
  Authentication a;
  // A zero classic lifetime does not create a block that was absent.
  a.Fill(apidef::APIDefinition());
  EXPECT_FALSE(a.CustomKeyLifetime);
  // With the block already present, filling from the same empty definition keeps the 5 ns value
  // but clears the enabled flag, which then drops out of the JSON.
  a.CustomKeyLifetime = reflect::Ptr<CustomKeyLifetime>::Make(
      CustomKeyLifetime{true, apidef::ReadableDuration(5), false});
  a.Fill(apidef::APIDefinition());
  ASSERT_TRUE(a.CustomKeyLifetime);
  EXPECT_EQ(JSON(*a.CustomKeyLifetime), R"({"value":"5ns"})");
}

TEST(CustomPluginAuthentication, CoprocessEntryOnlyForRealSources) {
  struct Case {
    const char* custom;
    bool entry;
  };
  // A disabled, unnamed header counts as no source, so no entry is made. A disabled query source
  // with a name does count, since its name would otherwise be lost.
  const Case cases[] = {
      {R"({"enabled":true})", false},
      {R"({"enabled":true,"header":{"enabled":false}})", false},
      {R"({"enabled":true,"header":{"enabled":true}})", true},
      {R"({"enabled":true,"query":{"enabled":false,"name":"q"}})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.custom);
    CustomPluginAuthentication custom;
    ASSERT_FALSE(encoding::json::Unmarshal(c.custom, &custom));
    apidef::APIDefinition api;
    custom.ExtractTo(&api);
    EXPECT_EQ(api.AuthConfigs.contains("coprocess"), c.entry);
    // The plugin flag is set in each case, whether or not an entry was written.
    EXPECT_TRUE(api.CustomPluginAuthEnabled);
  }
}

TEST(IDExtractorConfig, ClassicMapBothWays) {
  IDExtractorConfig empty;
  apidef::APIDefinition api;
  // A leftover setting shows that extraction replaces the classic map instead of merging into it.
  api.CustomMiddleware.IdExtractor.ExtractorConfig = {{"x", reflect::Dynamic::Of(1.0)}};
  empty.ExtractTo(&api);
  EXPECT_TRUE(api.CustomMiddleware.IdExtractor.ExtractorConfig.IsNil());

  IDExtractorConfig index;
  // One non-zero setting is enough to bring the map back, and the empty ones are not written as
  // keys.
  index.RegexpMatchIndex = 2;
  index.ExtractTo(&api);
  EXPECT_EQ(JSON(api.CustomMiddleware.IdExtractor.ExtractorConfig), R"({"regex_match_index":2})");

  // Reading matches keys without regard to case and keeps a mistyped
  // block as it was.
  api.CustomMiddleware.IdExtractor.ExtractorConfig = {
      {"Header_Name", reflect::Dynamic::Of(std::string("X-Id"))},
      {"regex_match_index", reflect::Dynamic::Of(3.0)}};
  IDExtractorConfig filled;
  // A successful fill starts afresh: the classic map has no XPath setting, so this value must
  // disappear.
  filled.XPathExp = "stale";
  filled.Fill(api);
  EXPECT_EQ(JSON(filled), R"({"headerName":"X-Id","regexpMatchIndex":3})");
  // A number where a string is expected fails to decode, so the earlier "X-Id" must survive.
  api.CustomMiddleware.IdExtractor.ExtractorConfig = {{"header_name", reflect::Dynamic::Of(7.0)}};
  filled.Fill(api);
  EXPECT_EQ(filled.HeaderName, "X-Id");
}

openapi3::SecurityScheme DocScheme(const char* json) {
  openapi3::SecurityScheme s;
  // A non-fatal check, because the fatal assertions can only be used in functions that return
  // void.
  EXPECT_FALSE(encoding::json::Unmarshal(json, &s));
  return s;
}

TEST(SecuritySchemesImport, RecordByKind) {
  struct Case {
    const char* scheme;
    const char* want;  // "" for an unsupported scheme
  };
  // A bearer scheme is taken only with the format "JWT" in capitals: "jwt" and a missing format
  // are both refused. For the apiKey case the name k does not reach the record.
  const Case cases[] = {
      {R"({"type":"apiKey","in":"query","name":"k"})", R"({"enabled":true})"},
      {R"({"type":"http","scheme":"bearer","bearerFormat":"JWT"})",
       R"({"enabled":true,"header":{"enabled":true,"name":"Authorization"},"jtiValidation":{"enabled":false}})"},
      {R"({"type":"http","scheme":"basic"})",
       R"({"enabled":true,"header":{"enabled":true,"name":"Authorization"}})"},
      {R"({"type":"oauth2","flows":{}})",
       R"({"enabled":true,"header":{"enabled":true,"name":"Authorization"}})"},
      {R"({"type":"http","scheme":"bearer"})", ""},
      {R"({"type":"http","scheme":"bearer","bearerFormat":"jwt"})", ""},
      {R"({"type":"openIdConnect","openIdConnectUrl":"https://x"})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme);
    SecuritySchemes map;
    base::Error err = map.Import("s", DocScheme(c.scheme), true);
    if (*c.want == '\0') {
      // The error names the entry, not the scheme's type, and a refused scheme must leave no entry
      // behind.
      EXPECT_EQ(err.Message(), "unsupported security scheme: s");
      EXPECT_TRUE(map.empty());
      continue;
    }
    EXPECT_FALSE(err);
    EXPECT_EQ(JSON(map["s"]), c.want);
  }
}

TEST(SecuritySchemesImport, RawObjectBecomesTypedAndKeepsSources) {
  SecuritySchemes map;
  // Parsed without typing, both entries are generic objects, as when a stored document has just
  // been read.
  ASSERT_FALSE(encoding::json::Unmarshal(
      R"({"k":{"enabled":false,"cookie":{"enabled":true,"name":"c"}},)"
      R"("b":{"enabled":false,"cookie":{"enabled":true},"header":{"enabled":false,"name":"X"}}})",
      &map));
  // The entry k already has a cookie source. The expected result keeps it and adds no header
  // source, although the scheme's location is "header".
  ASSERT_FALSE(map.Import("k", DocScheme(R"({"type":"apiKey","in":"header"})"), true));
  // Basic import replaces the disabled header named X with an enabled "Authorization" one and
  // keeps the cookie. The flag passed is false, so the entry stays disabled.
  ASSERT_FALSE(map.Import("b", DocScheme(R"({"type":"http","scheme":"basic"})"), false));
  // The generic object must have been replaced by a typed record, which the JSON alone would not
  // show.
  ASSERT_NE(map["k"].As<reflect::Ptr<Token>>(), nullptr);
  EXPECT_EQ(
      JSON(map),
      R"({"b":{"enabled":false,"header":{"enabled":true,"name":"Authorization"},)"
      R"("cookie":{"enabled":true}},"k":{"enabled":true,"cookie":{"enabled":true,"name":"c"}}})");
}

TEST(Token, ImportPutsASourceAtTheSchemeLocation) {
  struct Case {
    const char* scheme;
    const char* want;
  };
  // The location "body" matches no source, so only the flag is set.
  const Case cases[] = {
      {R"({"type":"apiKey","in":"query","name":"k"})",
       R"({"enabled":true,"query":{"enabled":true}})"},
      {R"({"type":"apiKey","in":"cookie"})", R"({"enabled":true,"cookie":{"enabled":true}})"},
      {R"({"type":"apiKey","in":"body"})", R"({"enabled":true})"},
  };
  for (const Case& c : cases) {
    Token t;
    t.Import(DocScheme(c.scheme), true);
    EXPECT_EQ(JSON(t), c.want) << c.scheme;
  }
}

TEST(SecuritySchemes, BaseIdentityProvider) {
  auto token = reflect::Dynamic::Of(reflect::Ptr<Token>::Make());
  auto jwt = reflect::Dynamic::Of(reflect::Ptr<JWT>::Make());
  auto basic = reflect::Dynamic::Of(reflect::Ptr<Basic>::Make());
  auto oauth = reflect::Dynamic::Of(reflect::Ptr<OAuth>::Make());
  // A generic object that has not been typed, to reach the result given when no known kind is
  // found.
  auto raw = reflect::Dynamic::Of(reflect::Dynamic::Object::Empty());
  struct Case {
    SecuritySchemes map;
    const char* want;
  };
  // A single scheme needs no base provider, so the answer is empty. Among several, a token wins
  // over JWT and OAuth, and JWT wins over basic. Basic with OAuth gives "oauth_key", as do two
  // untyped entries.
  const Case cases[] = {
      {{{"k", token}}, ""},
      {{{"j", jwt}, {"b", basic}}, "jwt_claim"},
      {{{"b", basic}, {"o", oauth}}, "oauth_key"},
      {{{"j", jwt}, {"k", token}, {"o", oauth}}, "auth_token"},
      {{{"r", raw}, {"x", raw}}, "oauth_key"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.map.GetBaseIdentityProvider(), c.want);
}

TEST(ProtectedResourceMetadata, Queries) {
  using PRM = ProtectedResourceMetadata;
  // A null record is accepted and gives the default path.
  EXPECT_EQ(PRM::GetWellKnownPath(nullptr), ".well-known/oauth-protected-resource");
  PRM bare;
  bare.Enabled = true;
  // An enabled record without a resource is mirror mode when the second argument is true, and it
  // is then valid; with false the same record fails for want of a resource.
  EXPECT_TRUE(PRM::IsMirrorMode(&bare, true));
  EXPECT_FALSE(PRM::Validate(&bare, true));
  EXPECT_EQ(PRM::Validate(&bare, false).Message(),
            "protectedResourceMetadata.resource is required when enabled");
  PRM resource = bare;
  resource.Resource = "https://api";
  // Once a resource is named, the true case also requires an authorization server, while the false
  // case does not.
  EXPECT_EQ(PRM::Validate(&resource, true).Message(),
            "protectedResourceMetadata.authorizationServers must have at least "
            "one entry for MCP "
            "APIs");
  EXPECT_FALSE(PRM::Validate(&resource, false));
  EXPECT_FALSE(PRM::Validate(nullptr, true));
}

TEST(JWT, NormalizeTakesFirstEntries) {
  JWT j;
  j.BasePolicyClaims = {"role", "group"};
  j.PolicyFieldName = "x";
  j.SubjectClaims = {"email"};
  // The old claim name and the list {"scp"} are both set, so the test shows that the list wins.
  j.Scopes = reflect::Ptr<Scopes>::Make(Scopes{"old", {"scp"}, {}});
  j.Normalize();
  EXPECT_EQ(j.PolicyFieldName, "role");
  EXPECT_EQ(j.IdentityBaseField, "email");
  EXPECT_EQ(j.Scopes->ClaimName, "scp");
  // With empty lists and no scopes block, Normalize must keep "x" and must not read through the
  // null pointer.
  JWT plain;
  plain.PolicyFieldName = "x";
  plain.Normalize();
  EXPECT_EQ(plain.PolicyFieldName, "x");
}

}  // namespace
}  // namespace norq::gateway::apidef::oas
