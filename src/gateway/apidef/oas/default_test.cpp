/*
 * Checks the default extension built from small inline documents. Each document goes through the
 * OpenAPI loader into an OAS, BuildDefaultVorlExtension runs on it, and the result is compared as
 * JSON text, field by field or by error message. The cases cover a plain import, settings that
 * override the document, a repeated import and the failures of the URL and authentication steps.
 */
#include "gateway/apidef/oas/default.h"

#include <gtest/gtest.h>

#include "gateway/apidef/oas/oas.h"
#include "gateway/apidef/testing_golden.h"
#include "openapi3/loader.h"

namespace norq::gateway::apidef::oas {
namespace {

using apidef::testing::JSON;

// A load failure is recorded by the EXPECT, yet an empty OAS is returned so that the calling test
// can go on without a null document.
OAS Load(std::string_view text) {
  openapi3::Loader loader;
  reflect::Ptr<openapi3::T> doc;
  EXPECT_FALSE(loader.LoadFromData(text, &doc));
  return doc ? OAS(std::move(*doc)) : OAS();
}

constexpr const char* kPets30 = R"({"openapi":"3.0.3","info":{"title":"Pets","version":"1"},
  "servers":[{"url":"https://{env}.example.com:{port}/v1","variables":{"env":{"default":"api"},"port":{"default":"8443"}}}],
  "paths":{"/pets":{"get":{"responses":{"200":{"description":"ok"}}}}}})";

// The same path through the code with YAML input, version 3.1 and a URL without variables, which
// is taken over as it stands.
constexpr const char* kPets31 = R"(openapi: 3.1.0
info: {title: Pets31, version: "1"}
servers:
  - url: http://pets.example/base
paths: {}
)";

TEST(BuildDefaultVorlExtension, ImportOfPlainDocuments) {
  struct Case {
    const char* doc;
    const char* want;
  };
  const Case cases[] = {
      {kPets30,
       R"({"info":{"name":"Pets","state":{"active":true}},"upstream":{"url":"https://api.example.com:8443/v1"},)"
       R"("server":{"listenPath":{"value":"/","strip":true}},)"
       R"("middleware":{"global":{"contextVariables":{"enabled":true},"trafficLogs":{"enabled":true}}}})"},
      {kPets31,
       R"({"info":{"name":"Pets31","state":{"active":true}},"upstream":{"url":"http://pets.example/base"},)"
       R"("server":{"listenPath":{"value":"/","strip":true}},)"
       R"("middleware":{"global":{"contextVariables":{"enabled":true},"trafficLogs":{"enabled":true}}}})"},
  };
  for (const Case& c : cases) {
    OAS doc = Load(c.doc);
    // With empty settings the name comes from the document's title, the URL from its first server
    // and the listen path from the fallback "/".
    ASSERT_FALSE(doc.BuildDefaultVorlExtension({}, true));
    EXPECT_EQ(JSON(*doc.GetVorlExtension()), c.want);
  }
}

TEST(BuildDefaultVorlExtension, SettingsWinAndSecondImportKeepsListenPath) {
  OAS doc = Load(kPets30);
  VorlExtensionConfigParams params;
  params.UpstreamURL = "http://manual.example";
  params.ListenPath = "/pets/";
  params.CustomDomain = "pets.example";
  params.ApiID = "id-1";
  params.SecurityProcessingMode = "compliant";
  // Not an import, so the active state, the strip flag and the middleware defaults are not set;
  // the expected server JSON below therefore has no "strip".
  ASSERT_FALSE(doc.BuildDefaultVorlExtension(params, false));
  auto ext = doc.GetVorlExtension();
  EXPECT_EQ(ext->Upstream.URL, "http://manual.example");
  EXPECT_EQ(ext->Info.ID, "id-1");
  EXPECT_EQ(
      JSON(ext->Server),
      R"({"listenPath":{"value":"/pets/"},"authentication":{"enabled":false,"securityProcessingMode":"compliant"},)"
      R"("customDomain":{"enabled":true,"name":"pets.example"}})");
  // The second run has no settings of its own. Listen path and upstream URL are already filled, so
  // neither falls back to "/" or to the document's server.
  ASSERT_FALSE(doc.BuildDefaultVorlExtension({}, true));
  EXPECT_EQ(ext->Server.ListenPath.Value, "/pets/");
  EXPECT_EQ(ext->Upstream.URL, "http://manual.example");
}

TEST(BuildDefaultVorlExtension, Errors) {
  struct Case {
    const char* doc;
    VorlExtensionConfigParams params;
    std::string want;
  };
  VorlExtensionConfigParams relative;
  // Parses as a relative reference but has no scheme, which is enough to be refused.
  relative.UpstreamURL = "/relative";
  VorlExtensionConfigParams auth;
  auth.Authentication = true;
  // The order of the checks matters here: the authentication case needs a valid server URL,
  // because the URL is settled before the security schemes are imported.
  const Case cases[] = {
      {R"({"openapi":"3.0.3","info":{"title":"t","version":"1"},"paths":{}})",
       {},
       errEmptyServersObject.Message()},
      {R"({"openapi":"3.0.3","servers":[{"url":"https://{env}.example"}],"paths":{}})",
       {},
       "server URL contains undefined variables"},
      {R"({"openapi":"3.0.3","servers":[{"url":"https://{env}.example","variables":{"env":{"enum":["a"]}}}],"paths":{}})",
       {},
       "server variable env does not have a default value"},
      {R"({"openapi":"3.0.3","servers":[{"url":"/just/a/path"}],"paths":{}})",
       {},
       errInvalidServerURL.Message() +
           R"( Please update "/just/a/path" to be a valid URL and try again.)"},
      {R"({"openapi":"3.0.3","paths":{}})", relative, errInvalidUpstreamURL.Message()},
      {R"({"openapi":"3.0.3","servers":[{"url":"http://u"}],"paths":{}})", auth,
       errEmptySecurityObject.Message()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    OAS doc = Load(c.doc);
    base::Error err = doc.BuildDefaultVorlExtension(c.params, true);
    EXPECT_EQ(err.Message(), c.want);
  }
  OAS bad = Load(R"({"openapi":"3.0.3","servers":[{"url":"no-scheme"}],"paths":{}})");
  // The returned message has the offending URL appended and so differs from the plain error;
  // base::Is still finds the wrapped errInvalidServerURL.
  EXPECT_TRUE(base::Is(bad.BuildDefaultVorlExtension({}, true), errInvalidServerURL));
  EXPECT_TRUE(errEmptyServersObject.Message().starts_with("The \u2018servers\u2019 object"));
}

}  // namespace
}  // namespace norq::gateway::apidef::oas
