/*
 * Exercises the OAuth2 records and the OAS methods that recognise OAuth2 schemes, declare them in
 * the document and gather their scopes. Small JSON documents built by schemesDocument go through
 * the real loader, so vendor schemes start out untyped, and the checks follow whether a call
 * leaves an entry raw or replaces it with a typed record. Expected values are often JSON text,
 * because that shows the difference between an empty list and null. The golden cases compare whole
 * serialized records with stored files.
 */
#include "gateway/apidef/oas/oauth2.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "gateway/apidef/oas/oas.h"
#include "gateway/apidef/testing_golden.h"
#include "openapi3/loader.h"

namespace norq::gateway::apidef::oas {
namespace {

using apidef::testing::ExpectGolden;
using apidef::testing::JSON;
using reflect::Dynamic;

// One second in nanoseconds.
constexpr int64_t kSecond = 1000000000;

OAS oauth2Read(std::string_view text) {
  openapi3::Loader loader;
  reflect::Ptr<openapi3::T> doc;
  // EXPECT and not ASSERT, because the fatal form needs a function that returns void. After a
  // failed load the test goes on with an empty OAS, so a null doc is not dereferenced.
  EXPECT_FALSE(loader.LoadFromData(text, &doc)) << text;
  return doc ? OAS(std::move(*doc)) : OAS();
}

// A document with the given vendor schemes (a JSON object) and, when not
// empty, the document's own members (components, security, paths).
OAS schemesDocument(const std::string& schemes, const std::string& members = "",
                    const std::string& middleware = "") {
  std::string text = R"({"openapi":"3.0.3","info":{"title":"t","version":"1"},)";
  // Members replace the default "paths" and are not added to it, so a caller that passes any must
  // bring its own "paths".
  text += members.empty() ? R"("paths":{})" : members;
  // The two braces after the schemes close "authentication" and "server" and leave the extension
  // object open, so that "middleware" can follow as a sibling of "server".
  text +=
      R"(,"x-vorl-api-gateway":{"server":{"authentication":{"securitySchemes":)" + schemes + "}}";
  if (!middleware.empty()) text += R"(,"middleware":)" + middleware;
  // Closes the extension and then the document.
  text += "}}";
  return oauth2Read(text);
}

reflect::Ptr<bool> oauth2Flag(bool v) { return reflect::Ptr<bool>::Make(v); }

// Sets the sub-blocks as well as the top-level fields, so that a renamed or dropped member shows
// up as a difference from the golden file. The second provider has just a name and a grant type,
// which puts a nearly empty provider next to a full one.
OAuth2 fullOAuth2() {
  OAuth2 o;
  o.Enabled = true;
  o.AuthSources.Header = reflect::Ptr<AuthSource>::Make(AuthSource{true, "Authorization"});
  o.AuthSources.Cookie = reflect::Ptr<AuthSource>::Make(AuthSource{false, "token"});
  o.AuthSources.Query = reflect::Ptr<AuthSource>::Make(AuthSource{true, "access_token"});
  o.ScopeCheck =
      reflect::Ptr<OAuth2ScopeCheck>::Make(OAuth2ScopeCheck{true, {"scope", "scp"}, " ", "union"});
  o.ProtectedResourceMetadata = reflect::Ptr<OAuth2PRM>::Make(OAuth2PRM{true,
                                                                        "/.well-known/prm",
                                                                        "https://api.example/pets",
                                                                        {"https://idp.example"},
                                                                        oauth2Flag(false)});
  OAuth2TokenExchangeProvider corp;
  corp.Name = "corp";
  corp.GrantType = "token-exchange";
  corp.Issuers = {"https://issuer.example", "regex:^https://[a-z]+\\.corp\\.example$"};
  corp.TokenEndpoint = "https://idp.example/token?tenant=$vorl_context.headers_X_Tenant";
  corp.ClientAuth = reflect::Ptr<OAuth2ClientAuth>::Make(
      OAuth2ClientAuth{"client_secret_basic", "gw", "s3cr<e>t", "cert-1"});
  corp.DefaultTarget =
      reflect::Ptr<OAuth2DefaultTarget>::Make(OAuth2DefaultTarget{"pets", {"pets:read"}});
  // Multiplies before dividing to stay in whole numbers: 1500 * 1000000000 / 1000 is 1500000000
  // ns, or 1.5 s.
  corp.Timeout = ReadableDuration(1500 * kSecond / 1000);
  // The keys are given out of alphabetical order, so the golden text also fixes the order in which
  // they are written.
  corp.CustomParams = {{"z", "last"}, {"a", "first"}};
  corp.Cache = reflect::Ptr<OAuth2ExchangeCache>::Make(
      OAuth2ExchangeCache{true, "derived", ReadableDuration(3600 * kSecond),
                          ReadableDuration(300 * kSecond), ReadableDuration(30 * kSecond)});
  OAuth2TokenExchangeProvider bearer;
  bearer.Name = "bearer";
  bearer.GrantType = "jwt-bearer";
  o.TokenExchange =
      reflect::Ptr<OAuth2TokenExchange>::Make(OAuth2TokenExchange{true, {corp, bearer}});
  return o;
}

// The default record fixes which members are still written when nothing is set, and the full one
// fixes names and nesting.
TEST(OAuth2Golden, RecordsMatchGo) {
  ExpectGolden(fullOAuth2(), "oauth2_full.json");
  ExpectGolden(OAuth2(), "oauth2_minimal.json");
}

TEST(OAuth2Records, Queries) {
  OAuth2PRM prm;
  EXPECT_EQ(OAuth2PRM::GetWellKnownPath(nullptr), ".well-known/oauth-protected-resource");
  // An empty path counts as unset, so this block gives the same default as a null one.
  EXPECT_EQ(OAuth2PRM::GetWellKnownPath(&prm), ".well-known/oauth-protected-resource");
  prm.WellKnownPath = "/meta";
  EXPECT_EQ(OAuth2PRM::GetWellKnownPath(&prm), "/meta");

  // The flag has three states. A null block and an absent flag both mean true; just an explicit
  // false turns derivation off.
  EXPECT_TRUE(OAuth2PRM::IsAutoDeriveScopes(nullptr));
  EXPECT_TRUE(OAuth2PRM::IsAutoDeriveScopes(&prm));
  prm.AutoDeriveScopes = oauth2Flag(true);
  EXPECT_TRUE(OAuth2PRM::IsAutoDeriveScopes(&prm));
  prm.AutoDeriveScopes = oauth2Flag(false);
  EXPECT_FALSE(OAuth2PRM::IsAutoDeriveScopes(&prm));

  OAuth2PRM mirror;
  mirror.Enabled = true;
  // Mirror mode needs an enabled block, a true second argument and an empty server list; the
  // checks below break these conditions in turn.
  EXPECT_TRUE(OAuth2PRM::IsMirrorMode(&mirror, true));
  EXPECT_FALSE(OAuth2PRM::IsMirrorMode(&mirror, false));
  EXPECT_FALSE(OAuth2PRM::IsMirrorMode(nullptr, true));
  mirror.AuthorizationServers = {"https://idp"};
  EXPECT_FALSE(OAuth2PRM::IsMirrorMode(&mirror, true));

  OAuth2TokenExchangeProvider p;
  EXPECT_FALSE(OAuth2TokenExchangeProvider::IsJWTBearer(nullptr));
  // The grant type is compared with regard to case, so this spelling is not recognised.
  p.GrantType = "JWT-bearer";
  EXPECT_FALSE(OAuth2TokenExchangeProvider::IsJWTBearer(&p));
  p.GrantType = "jwt-bearer";
  EXPECT_TRUE(OAuth2TokenExchangeProvider::IsJWTBearer(&p));

  OAuth2Exchange e;
  EXPECT_FALSE(OAuth2Exchange::IsActive(nullptr));
  // An absent flag is inactive, unlike AutoDeriveScopes above, where absence means true.
  EXPECT_FALSE(OAuth2Exchange::IsActive(&e));
  e.Enabled = oauth2Flag(false);
  EXPECT_FALSE(OAuth2Exchange::IsActive(&e));
  e.Enabled = oauth2Flag(true);
  EXPECT_TRUE(OAuth2Exchange::IsActive(&e));
  // Holds because Scopes is still empty; the single scope set below is enough to turn it off.
  EXPECT_TRUE(OAuth2Exchange::InfersScopesFromSecurity(&e));
  e.Scopes = {"read"};
  EXPECT_FALSE(OAuth2Exchange::InfersScopesFromSecurity(&e));

  OAuth2 o;
  EXPECT_FALSE(OAuth2::HasContent(nullptr));
  EXPECT_TRUE(OAuth2::IsEmpty(&o));
  // An allocated sub-block counts as content even though none of its fields has been set.
  o.TokenExchange.Allocate();
  EXPECT_TRUE(OAuth2::HasContent(&o));
}

TEST(OAuth2Scheme, Recognition) {
  OAS doc = schemesDocument(
      R"({"plain":{"enabled":true,"header":{"enabled":true,"name":"Authorization"}},)"
      R"("exchange":{"tokenExchange":{"enabled":false}},"nothing":null})");
  // Stays usable through the whole test, because GetVorlOAuth2Config replaces an entry's value in
  // place and adds no entry. The checks below can therefore see through it whether an entry is
  // still raw.
  const SecuritySchemes* schemes = doc.getVorlSecuritySchemes();
  ASSERT_NE(schemes, nullptr);

  // A raw object of only "enabled" and sources is some other method.
  EXPECT_FALSE(doc.IsOAuth2Scheme("plain"));
  EXPECT_NE(schemes->find("plain")->second.As<Dynamic::Object>(), nullptr);
  // A null entry is turned away by asOAuth2Scheme and an unknown name by the lookup before it;
  // both end as a null record.
  EXPECT_FALSE(doc.IsOAuth2Scheme("nothing"));
  EXPECT_FALSE(doc.IsOAuth2Scheme("missing"));

  // asOAuth2Scheme types a copy; GetVorlOAuth2Config stores the record.
  EXPECT_TRUE(doc.asOAuth2Scheme(schemes->find("exchange")->second));
  EXPECT_NE(schemes->find("exchange")->second.As<Dynamic::Object>(), nullptr);
  auto config = doc.GetVorlOAuth2Config("exchange");
  ASSERT_TRUE(config);
  ASSERT_TRUE(config->TokenExchange);
  // The sub-block is switched off and the scheme still counts as OAuth2, because recognition asks
  // for the key and not for its value.
  EXPECT_FALSE(config->TokenExchange->Enabled);
  EXPECT_TRUE(OAuth2::HasContent(config.get()));
  // The first call stored its record, so this one takes the typed branch and does not build a
  // second record from JSON.
  EXPECT_EQ(doc.GetVorlOAuth2Config("exchange"), config);
  EXPECT_EQ(doc.collectOAuth2SchemeNames(), std::set<std::string>{"exchange"});

  // A typed record of another method is not OAuth2.
  EXPECT_FALSE(doc.asOAuth2Scheme(Dynamic::Of(reflect::Ptr<Token>::Make())));
}

// Covers the three outcomes of fillOAuth2: "on" is typed, declared and required, "off" is only
// typed, and "plain" is left alone.
TEST(OAuth2Scheme, FillDeclaresEnabledSchemes) {
  OAS doc = schemesDocument(
      R"({"on":{"enabled":true,"scopeCheck":{"enabled":true}},"off":{"enabled":false,"scopeCheck":{"enabled":true}},)"
      R"("plain":{"enabled":true}})");
  doc.fillOAuth2();
  ASSERT_TRUE(doc.Components);
  EXPECT_EQ(JSON(doc.Components->SecuritySchemes),
            R"({"on":{"flows":{"authorizationCode":{"authorizationUrl":"/oauth/authorize",)"
            R"("scopes":{},"tokenUrl":"/oauth/token"}},"type":"oauth2"}})");
  // The document had no requirements, so one was added to hold the name. The scope list is [] and
  // not null.
  EXPECT_EQ(JSON(doc.Security), R"([{"on":[]}])");
  // Both OAuth2 schemes are held typed now; the other stays raw.
  const SecuritySchemes* schemes = doc.getVorlSecuritySchemes();
  EXPECT_NE(schemes->find("off")->second.As<reflect::Ptr<OAuth2>>(), nullptr);
  EXPECT_NE(schemes->find("plain")->second.As<Dynamic::Object>(), nullptr);

  // A declared scheme is kept, and a requirement that names the scheme is
  // not touched again.
  OAS declared = schemesDocument(
      R"({"on":{"enabled":true,"tokenExchange":{"enabled":false}}})",
      R"("paths":{},"components":{"securitySchemes":{"on":{"type":"oauth2","flows":{"clientCredentials":)"
      R"({"tokenUrl":"https://idp/t","scopes":{"a":"A"}}}}}},"security":[{"other":[]},{"on":["a"]}])");
  // The first requirement lacks "on" and gains it with no scopes. The second already names it and
  // keeps "a", since fillOAuth2 looks at index 0 alone.
  declared.fillOAuth2();
  EXPECT_EQ(
      JSON(declared.Components->SecuritySchemes),
      R"({"on":{"flows":{"clientCredentials":{"scopes":{"a":"A"},"tokenUrl":"https://idp/t"}},"type":"oauth2"}})");
  EXPECT_EQ(JSON(declared.Security), R"([{"on":[],"other":[]},{"on":["a"]}])");
  // A second run must change nothing: the entry is typed, the declaration exists and the first
  // requirement now holds the name.
  declared.fillOAuth2();
  EXPECT_EQ(JSON(declared.Security), R"([{"on":[],"other":[]},{"on":["a"]}])");

  // A disabled scheme changes nothing in the document.
  OAS disabled = schemesDocument(R"({"off":{"scopeCheck":{"enabled":true}}})");
  // The entry has no "enabled" member, which reads as false, so the loop moves on before
  // Components would be created.
  disabled.fillOAuth2();
  EXPECT_FALSE(disabled.Components);
  EXPECT_TRUE(disabled.Security.empty());
}

TEST(OAuth2Scopes, DerivedFromRequirementsOfOAuth2SchemesOnly) {
  OAS doc = schemesDocument(
      R"({"o":{"scopeCheck":{"enabled":false}},"k":{"enabled":true}})",
      R"("security":[{"o":["top","","shared"],"k":["key-scope"]}],)"
      R"("paths":{"/pets":{"get":{"security":[{"o":["op","shared"]}],"responses":{}},)"
      R"("post":{"responses":{}}}})",
      R"({"mcpTools":{"t":{"security":[{"o":["tool"]}]}},"mcpPrompts":{"p":{"security":[{"k":["no"]}]}}})");
  // The document gives "top" and "shared", the get operation "op" and "shared" again, the tool
  // "tool". The empty scope is dropped, and "key-scope" and "no" belong to "k", which is not
  // OAuth2. The disabled scope check of "o" makes no difference.
  EXPECT_EQ(doc.DeriveOAuth2Scopes(), (std::set<std::string>{"op", "shared", "tool", "top"}));
  EXPECT_EQ(JSON(doc.SortedOAuth2Scopes()), R"(["op","shared","tool","top"])");

  // Without an OAuth2 scheme the derivation stops early, and the list still has to be [] and not
  // null.
  OAS none = schemesDocument(R"({"k":{"enabled":true}})", R"("paths":{},"security":[{"k":["a"]}])");
  EXPECT_EQ(JSON(none.SortedOAuth2Scopes()), "[]");
}

TEST(OAuth2Scopes, ProtectedResourceMetadataAnnouncesScopes) {
  // Two flows declare "imp" and "code", plus an empty scope that must not be announced. The
  // security requirement adds "derived", which appears just when derivation is on.
  const std::string components =
      R"("paths":{},"security":[{"o":["derived"]}],"components":{"securitySchemes":{"o":{"type":"oauth2","flows":{)"
      R"("implicit":{"authorizationUrl":"https://i/a","scopes":{"imp":"","":""}},)"
      R"("authorizationCode":{"authorizationUrl":"https://i/a","tokenUrl":"https://i/t","scopes":{"code":""}}}}}})";
  struct Case {
    const char* name;
    std::string scheme;
    std::string members;
    std::string want;
  };
  // The first row has the metadata block disabled and still lists scopes, so the result does not
  // depend on that flag. The last two rows give null for different reasons: an empty result, and
  // no metadata block at all.
  const Case cases[] = {
      {"declared and derived scopes", R"({"protectedResourceMetadata":{"enabled":false}})",
       components, R"(["code","derived","imp"])"},
      {"declared scopes only", R"({"protectedResourceMetadata":{"autoDeriveScopes":false}})",
       components, R"(["code","imp"])"},
      {"no scopes at all", R"({"protectedResourceMetadata":{"autoDeriveScopes":false}})",
       R"("paths":{})", "null"},
      {"no metadata block", R"({"scopeCheck":{"enabled":true}})", components, "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OAS doc = schemesDocument(R"({"o":)" + c.scheme + "}", c.members);
    EXPECT_EQ(JSON(doc.OAuth2PRMScopesSupported("o")), c.want);
  }
  OAS doc = schemesDocument(R"({"o":{"protectedResourceMetadata":{}}})", components);
  // The catalog reads the declared flows alone, so "derived" is missing here.
  EXPECT_EQ(doc.oauth2SchemeCatalogScopes("o"), (std::set<std::string>{"code", "imp"}));
  EXPECT_TRUE(doc.oauth2SchemeCatalogScopes("missing").empty());
}

// The accepted rows show that the scheme ignores case, and that user information, a bracketed IPv6
// host and a port may appear. An authority of only a port passes, while an empty one or one of
// only user information fails. A space in the host, a port that is not a number and a broken
// percent escape are refused too.
TEST(OAuth2URL, IsAbsoluteHTTPURL) {
  struct Case {
    const char* text;
    bool want;
  };
  const Case cases[] = {
      {"https://idp.example/token", true},
      {"HTTP://idp.example", true},
      {"http://idp.example:8080/t?q=1", true},
      {"https://user:pw@idp.example/t", true},
      {"https://[::1]:8443/t", true},
      {"https://:443/t", true},
      {"https:///token", false},
      {"https://user@/token", false},
      {"/token", false},
      {"idp.example/token", false},
      {"ftp://idp.example/t", false},
      {"https:idp.example", false},
      {"https://idp example/t", false},
      {"https://idp.example:80a/t", false},
      {"https://idp.example/%zz", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsAbsoluteHTTPURL(c.text), c.want) << c.text;
  }
}

}  // namespace
}  // namespace norq::gateway::apidef::oas
