/*
 * Checks the messages of OAS::ValidateOAuth2Schemes against whole documents loaded from JSON text.
 * The tables pair a fragment of scheme JSON with the exact message it must give, where an empty
 * string means the document passes. Fragments are wrapped from the inside out: validProvider makes
 * a provider object, tokenExchangeScheme puts it into an enabled exchange, schemeDocument builds
 * the document around that, and validationMessage runs the check. Messages are compared whole, so
 * a new wording in the validator needs the same change here.
 */
#include <gtest/gtest.h>

#include <string>

#include "gateway/apidef/oas/oas.h"
#include "gateway/apidef/oas/oauth2.h"
#include "openapi3/loader.h"

namespace norq::gateway::apidef::oas {
namespace {

// A document whose authentication block holds the vendor scheme "s" as the
// raw object scheme_json, with the middleware section when given.
OAS schemeDocument(const std::string& scheme_json, const std::string& middleware_json = "") {
  // The three braces after scheme_json close securitySchemes, authentication and server. The
  // extension object stays open, so that the middleware section can follow as a sibling of server;
  // the last two braces close the extension and the document.
  std::string text =
      R"({"openapi":"3.0.3","info":{"title":"t","version":"1"},"paths":{},)"
      R"("x-vorl-api-gateway":{"server":{"authentication":{"securitySchemes":{"s":)" +
      scheme_json + "}}}";
  if (!middleware_json.empty()) text += R"(,"middleware":)" + middleware_json;
  text += "}}";
  openapi3::Loader loader;
  reflect::Ptr<openapi3::T> doc;
  // A load error is recorded with the offending text but does not end the test, since a fatal
  // assertion cannot be used in a function that returns a value.
  EXPECT_FALSE(loader.LoadFromData(text, &doc)) << text;
  // After a failed load doc may be null. The empty definition returned then validates without an
  // error, so in a row that wants "" only the expectation above reports the broken JSON.
  return doc ? OAS(std::move(*doc)) : OAS();
}

std::string validationMessage(OAS doc) {
  base::Error err = doc.ValidateOAuth2Schemes();
  return err ? err.Message() : "";
}

// A provider that passes every rule, with the given members replacing or
// extending its own.
std::string validProvider(const std::string& members) {
  // Replacing works by repetition: the given members come after the base ones, and the cases rely
  // on the loader letting the later of two equal keys win. With "tokenEndpoint":"" the text holds
  // that key twice and the empty value is the one validated. Overrides of clientAuth repeat
  // clientId, so they do not depend on the base object's members being kept.
  std::string base = R"("name":"p","tokenEndpoint":"https://idp.example/token",)"
                     R"("clientAuth":{"clientId":"gw"},"defaultTarget":{"audience":"aud"})";
  return "{" + base + (members.empty() ? "" : "," + members) + "}";
}

// Takes the providers as bare JSON text; a caller with two of them puts the comma between them
// itself.
std::string tokenExchangeScheme(const std::string& providers) {
  return R"({"tokenExchange":{"enabled":true,"providers":[)" + providers + "]}}";
}

TEST(OAuth2Validate, RuleMessages) {
  // An empty want means that validation must return no error.
  struct Case {
    const char* name;
    std::string scheme;
    std::string want;
  };
  // Some rows also fix which error is reported when several apply: {"tokenEndpoint":"x"} lacks a
  // name and client credentials and has a relative endpoint, yet the missing name is reported,
  // with the zero-based index 1 because there is no name to quote. A disabled exchange or scope
  // check hides its bad values, while a bad cache mode is reported even with the cache disabled.
  // Repeated issuers are an error only as literals; the same pattern in two providers passes, and
  // so does an empty issuer.
  const Case cases[] = {
      {"a valid provider passes", tokenExchangeScheme(validProvider("")), ""},
      {"no providers", R"({"tokenExchange":{"enabled":true}})",
       R"(oauth2 scheme "s": tokenExchange.enabled is true but providers[] is empty)"},
      {"disabled exchange is not checked",
       R"({"tokenExchange":{"enabled":false,"providers":[{"grantType":"x"}]}})", ""},
      {"second provider without name",
       tokenExchangeScheme(validProvider("") + R"(,{"tokenEndpoint":"x"})"),
       R"(oauth2 scheme "s": tokenExchange.providers[1].name is required)"},
      {"duplicate provider names", tokenExchangeScheme(validProvider("") + "," + validProvider("")),
       R"(oauth2 scheme "s": duplicate tokenExchange.provider name "p")"},
      {"unknown grant type", tokenExchangeScheme(validProvider(R"("grantType":"password")")),
       R"(oauth2 scheme "s": tokenExchange.provider "p" grantType "password" is invalid; valid values are "token-exchange" and "jwt-bearer")"},
      {"empty token endpoint", tokenExchangeScheme(validProvider(R"("tokenEndpoint":"")")),
       R"(oauth2 scheme "s": tokenExchange.provider "p" has empty tokenEndpoint)"},
      {"relative token endpoint", tokenExchangeScheme(validProvider(R"("tokenEndpoint":"/token")")),
       R"(oauth2 scheme "s": tokenExchange.provider "p" tokenEndpoint must be an absolute http(s) URL)"},
      {"token endpoint without host",
       tokenExchangeScheme(validProvider(R"("tokenEndpoint":"https:///token")")),
       R"(oauth2 scheme "s": tokenExchange.provider "p" tokenEndpoint must be an absolute http(s) URL)"},
      {"scheme in capitals passes",
       tokenExchangeScheme(validProvider(R"("tokenEndpoint":"HTTPS://IDP.example/token")")), ""},
      {"no client authentication",
       tokenExchangeScheme(R"({"name":"p","tokenEndpoint":"https://i/t"})"),
       R"(oauth2 scheme "s": tokenExchange.provider "p" has empty clientAuth.clientId)"},
      {"private_key_jwt without certificate",
       tokenExchangeScheme(
           validProvider(R"("clientAuth":{"clientId":"gw","method":"private_key_jwt"})")),
       R"(oauth2 scheme "s": tokenExchange.provider "p" clientAuth.method "private_key_jwt" requires a certId to sign the client assertion)"},
      {"private_key_jwt with certificate",
       tokenExchangeScheme(validProvider(
           R"("clientAuth":{"clientId":"gw","method":"private_key_jwt","certId":"c"})")),
       ""},
      {"unsupported client method",
       tokenExchangeScheme(validProvider(R"("clientAuth":{"clientId":"gw","method":"basic"})")),
       R"(oauth2 scheme "s": tokenExchange.provider "p" clientAuth.method "basic" is unsupported; valid values are "client_secret_basic", "client_secret_post" and "private_key_jwt")"},
      {"anchored compiling pattern passes",
       tokenExchangeScheme(validProvider(R"("issuers":["","regex:^https://.+\\.example$"])")), ""},
      {"pattern without ^", tokenExchangeScheme(validProvider(R"("issuers":["regex:https://a$"])")),
       "oauth2 scheme \"s\": tokenExchange.provider \"p\" issuers regex \"https://a$\" must be "
       "anchored (^\u2026$)"},
      {"empty pattern", tokenExchangeScheme(validProvider(R"("issuers":["regex:"])")),
       "oauth2 scheme \"s\": tokenExchange.provider \"p\" issuers regex \"\" must be anchored "
       "(^\u2026$)"},
      {"pattern that does not compile",
       tokenExchangeScheme(validProvider(R"("issuers":["regex:^(a$"])")),
       R"(oauth2 scheme "s": tokenExchange.provider "p" issuers regex "^(a$" does not compile: error parsing regexp: missing closing ): `^(a$`)"},
      {"literal issuer twice in one provider",
       tokenExchangeScheme(validProvider(R"("issuers":["https://i","https://i"])")),
       R"(oauth2 scheme "s": duplicate issuer "https://i" configured on tokenExchange.providers "p" and "p")"},
      {"literal issuer in two providers",
       tokenExchangeScheme(
           validProvider(R"("issuers":["https://i"])") + "," +
           R"({"name":"q","tokenEndpoint":"https://i/t","clientAuth":{"clientId":"c"},"issuers":["https://i"]})"),
       R"(oauth2 scheme "s": duplicate issuer "https://i" configured on tokenExchange.providers "p" and "q")"},
      {"one pattern in two providers passes",
       tokenExchangeScheme(
           validProvider(R"("issuers":["regex:^a$"])") + "," +
           R"({"name":"q","tokenEndpoint":"https://i/t","clientAuth":{"clientId":"c"},"issuers":["regex:^a$"]})"),
       ""},
      {"scope is reserved for token exchange",
       tokenExchangeScheme(validProvider(R"("customParams":{"scope":"x"})")),
       R"(oauth2 scheme "s": tokenExchange.provider "p" customParams cannot override reserved RFC 8693 wire key "scope")"},
      {"scope is reserved for jwt-bearer",
       tokenExchangeScheme(
           validProvider(R"("grantType":"jwt-bearer","customParams":{"scope":"x"})")),
       R"(oauth2 scheme "s": tokenExchange.provider "p" customParams cannot override reserved RFC 7523 jwt-bearer wire key "scope")"},
      {"audience is reserved for token exchange only",
       tokenExchangeScheme(validProvider(R"("customParams":{"audience":"x"})")),
       R"(oauth2 scheme "s": tokenExchange.provider "p" customParams cannot override reserved RFC 8693 wire key "audience")"},
      {"audience is free for jwt-bearer",
       tokenExchangeScheme(
           validProvider(R"("grantType":"jwt-bearer","customParams":{"audience":"x"})")),
       ""},
      {"reserved keys compare exactly",
       tokenExchangeScheme(validProvider(R"("customParams":{"Scope":"x","Audience":"y"})")), ""},
      {"unknown cache mode",
       tokenExchangeScheme(validProvider(R"("cache":{"enabled":false,"mode":"lazy"})")),
       R"(oauth2 scheme "s": tokenExchange.provider "p" cache.mode "lazy" is invalid; valid values are "derived" and "static")"},
      {"unknown scope source", R"({"scopeCheck":{"enabled":true,"scopeSource":"Global"}})",
       R"(oauth2 scheme "s": scopeCheck.scopeSource "Global" is invalid (expected "operation", "global" or "union"))"},
      {"disabled scope check is not checked",
       R"({"scopeCheck":{"enabled":false,"scopeSource":"any"}})", ""},
      {"a scheme of only enabled and sources is not OAuth2",
       R"({"enabled":true,"header":{"enabled":true,"name":"Authorization"}})", ""},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message; the expectation is not fatal, so the remaining rows
    // still run.
    SCOPED_TRACE(c.name);
    // No middleware is passed, so there is no exchange block on which the audience rule could
    // fail, and these rows see the rules of the scheme alone.
    EXPECT_EQ(validationMessage(schemeDocument(c.scheme)), c.want);
  }
}

// The gateway sends its client credentials to the token endpoint: a
// context variable may shape the path or the query, never the scheme, the
// host, the port or the user information.
TEST(OAuth2Validate, TokenEndpointContextVariablesOnlyAfterTheHost) {
  // Expected when the text before any variable does not already start an http or https URL with a
  // host part, for example when a variable stands for the whole URL or for its scheme.
  const std::string absolute =
      R"(oauth2 scheme "s": tokenExchange.provider "p" tokenEndpoint must be an absolute http(s) URL)";
  // Expected when the literal scheme is there but a variable occurs before the host part has
  // ended.
  const std::string fixedHost =
      R"(oauth2 scheme "s": tokenExchange.provider "p" tokenEndpoint must name a fixed scheme and host; context variables may appear only after the host)";
  struct Case {
    const char* endpoint;
    std::string want;
  };
  const Case cases[] = {
      {"https://idp.example/$vorl_context.tenant/token", ""},
      {"https://idp.example/token?aud=$vorl_context.headers_Aud", ""},
      {"http://idp.example:8080/t#$vorl_context.x", ""},
      {"$vorl_context.token_url", absolute},
      {"$vorl_context.scheme://idp.example/token", absolute},
      {"ftp://idp.example/$vorl_context.path", absolute},
      {"/token/$vorl_context.path", absolute},
      {"https://$vorl_context.host/token", fixedHost},
      {"https://idp.example$vorl_context.suffix/token", fixedHost},
      {"https://idp.example:$vorl_context.port/token", fixedHost},
      {"https://$vorl_context.user@idp.example/token", fixedHost},
      {"https://idp.example?$vorl_context.q", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endpoint);
    // The endpoint is pasted between quotes without escaping, so a row must not contain a quote or
    // a backslash. It follows validProvider's own tokenEndpoint and replaces it.
    std::string p = validProvider(std::string(R"("tokenEndpoint":")") + c.endpoint + "\"");
    EXPECT_EQ(validationMessage(schemeDocument(tokenExchangeScheme(p))), c.want);
  }
}

// The audience rule joins two parts of the document: the exchange blocks in the middleware and the
// providers of the scheme. It fails only when a block is enabled and neither a block nor a
// provider offers a way out.
TEST(OAuth2Validate, ExchangeBlocksNeedAnAudience) {
  // Sets neither defaultTarget nor grantType. The expected messages count it as a "token-exchange"
  // provider, so a missing grantType is treated as that grant.
  const std::string noAudience = tokenExchangeScheme(
      R"({"name":"p","tokenEndpoint":"https://i/t","clientAuth":{"clientId":"c"}})");
  // An enabled block without an audience of its own, the form that triggers the rule.
  const std::string active = R"({"exchange":{"enabled":true}})";
  struct Case {
    const char* name;
    std::string scheme;
    std::string middleware;
    std::string want;
  };
  const Case cases[] = {
      {"no active exchange block", noAudience,
       R"({"operations":{"b":{"exchange":{"enabled":false}},"c":{"exchange":{}}}})", ""},
      {"two blocks without audience name the first in byte order", noAudience,
       R"({"operations":{"zeta":)" + active + R"(,"alpha":)" + active + "}}",
       "oauth2 scheme \"s\": exchange on \"alpha\" resolves no audience \u2014 every "
       "tokenExchange provider uses the \"token-exchange\" grant and none sets "
       "defaultTarget.audience; set an audience on this exchange block or a provider "
       "defaultTarget.audience"},
      {"MCP primitives count, under their names", noAudience,
       R"({"operations":{"zeta":)" + active + R"(},"mcpPrompts":{"Ask":)" + active + "}}",
       "oauth2 scheme \"s\": exchange on \"Ask\" resolves no audience \u2014 every "
       "tokenExchange provider uses the \"token-exchange\" grant and none sets "
       "defaultTarget.audience; set an audience on this exchange block or a provider "
       "defaultTarget.audience"},
      {"one block with an audience satisfies all", noAudience,
       R"({"operations":{"alpha":)" + active +
           R"(,"zeta":{"exchange":{"enabled":true,"audience":"a"}}}})",
       ""},
      {"a jwt-bearer provider asks for no audience",
       tokenExchangeScheme(
           R"({"name":"p","tokenEndpoint":"https://i/t","clientAuth":{"clientId":"c"}},)"
           R"({"name":"q","grantType":"jwt-bearer","tokenEndpoint":"https://i/t","clientAuth":{"clientId":"c"}})"),
       R"({"operations":{"alpha":)" + active + "}}", ""},
      {"a provider's default audience", tokenExchangeScheme(validProvider("")),
       R"({"operations":{"alpha":)" + active + "}}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(validationMessage(schemeDocument(c.scheme, c.middleware)), c.want);
  }
}

// Validation has to look into the raw scheme objects, but it must not leave a converted scheme
// behind in the document's map.
TEST(OAuth2Validate, LeavesTheSchemeMapAsItWas) {
  OAS doc = schemeDocument(R"({"tokenExchange":{"enabled":false}})");
  EXPECT_FALSE(doc.ValidateOAuth2Schemes());
  const SecuritySchemes* schemes = doc.getVorlSecuritySchemes();
  // Fatal, because the next line dereferences the map.
  ASSERT_NE(schemes, nullptr);
  // A non-null result shows that the entry is still the raw JSON object it was loaded as.
  EXPECT_NE(schemes->find("s")->second.As<reflect::Dynamic::Object>(), nullptr);

  // A definition without any gateway extension has no schemes to check and must pass too.
  OAS bare;
  EXPECT_FALSE(bare.ValidateOAuth2Schemes());
}

}  // namespace
}  // namespace norq::gateway::apidef::oas
