/*
 * Runs the import over small documents and compares the operations section it leaves in the
 * extension. The documents' operations differ in what they offer: parameters, a request body, an
 * example, or none of these. The second test leaves the import aside and checks when an
 * operation's settings count as empty.
 */
#include <gtest/gtest.h>

#include <string>

#include "gateway/apidef/oas/oas.h"
#include "gateway/apidef/testing_golden.h"
#include "openapi3/loader.h"

namespace norq::gateway::apidef::oas {
namespace {

using apidef::testing::JSON;

// A failed load is recorded and an empty OAS returned, so the caller goes on; gtest's ASSERT_
// macros cannot be used in a function that returns a value.
OAS LoadImportDoc(std::string_view text) {
  openapi3::Loader loader;
  reflect::Ptr<openapi3::T> doc;
  EXPECT_FALSE(loader.LoadFromData(text, &doc));
  return doc ? OAS(std::move(*doc)) : OAS();
}

// listPets has a parameter and an example, the post a body, showPet only the parameter of its path
// item, and the delete nothing to validate. "stale" matches no operation, so the import drops it.
constexpr const char* kImportPets30 = R"({"openapi":"3.0.3","info":{"title":"Pets","version":"1"},
  "servers":[{"url":"http://pets.example"}],
  "paths":{
    "/pets":{
      "get":{"operationId":"listPets","parameters":[{"name":"limit","in":"query","schema":{"type":"integer"}}],
             "responses":{"200":{"description":"ok","content":{"application/json":{"example":{"a":1}}}}}},
      "post":{"requestBody":{"content":{"application/*":{"schema":{"type":"object"}}}},
              "responses":{"201":{"description":"created"}}}},
    "/pets/{id}":{"parameters":[{"name":"id","in":"path","required":true,"schema":{"type":"string"}}],
      "get":{"operationId":"showPet","responses":{"200":{"description":"ok"}}}},
    "/plain":{"delete":{"responses":{"204":{"description":"gone"}}}}},
  "x-vorl-api-gateway":{"middleware":{"operations":{
    "stale":{"allow":{"enabled":true}},
    "listPets":{"block":{"enabled":true}}}}}})";

// The put's only example has no value, so it must not earn a mock response.
constexpr const char* kImportItems31 = R"(openapi: 3.1.0
info: {title: Items, version: "1"}
servers: [{url: "http://items.example"}]
paths:
  /items:
    get:
      responses:
        "200":
          description: ok
          content:
            application/json:
              examples:
                one: {value: {x: 1}}
    put:
      responses:
        "200":
          description: ok
          content:
            text/plain:
              examples:
                empty: {summary: no value}
)";

TEST(ImportMiddlewares, SwitchesWhereOperationsHaveSomethingToApply) {
  struct Case {
    const char* name;
    const char* doc;
    VorlExtensionConfigParams params;
    const char* want;
  };
  VorlExtensionConfigParams all;
  all.AllowList = true;
  all.ValidateRequest = true;
  all.MockResponse = true;
  // False is not the same as unset: it writes a disabled mock response for listPets, while a
  // switch left unset adds nothing.
  VorlExtensionConfigParams mock_off;
  mock_off.MockResponse = false;
  VorlExtensionConfigParams none;
  // With the allow list on, the enabled block of listPets is switched off. Operations without an
  // operationId are keyed by path and method, as in petsPOST.
  const Case cases[] = {
      {"3.0, every switch", kImportPets30, all,
       R"({"listPets":{"allow":{"enabled":true},"block":{"enabled":false},)"
       R"("validateRequest":{"enabled":true,"errorResponseCode":422},)"
       R"("mockResponse":{"enabled":true,"fromOASExamples":{"enabled":true}}},)"
       R"("petsPOST":{"allow":{"enabled":true},"validateRequest":{"enabled":true,"errorResponseCode":422}},)"
       R"("plainDELETE":{"allow":{"enabled":true}},)"
       R"("showPet":{"allow":{"enabled":true},"validateRequest":{"enabled":true,"errorResponseCode":422}}})"},
      {"3.0, mock responses off", kImportPets30, mock_off,
       R"({"listPets":{"block":{"enabled":true},)"
       R"("mockResponse":{"enabled":false,"fromOASExamples":{"enabled":false}}}})"},
      {"3.0, no switch", kImportPets30, none, R"({"listPets":{"block":{"enabled":true}}})"},
      {"3.1, named examples", kImportItems31, all,
       R"({"itemsGET":{"allow":{"enabled":true},"mockResponse":{"enabled":true,"fromOASExamples":{"enabled":true}}},)"
       R"("itemsPUT":{"allow":{"enabled":true}}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OAS doc = LoadImportDoc(c.doc);
    ASSERT_FALSE(doc.BuildDefaultVorlExtension(c.params, true));
    auto middleware = doc.GetVorlMiddleware();
    ASSERT_TRUE(middleware);
    EXPECT_EQ(JSON(middleware->Operations), c.want);
  }

  // Nothing left to keep: the middleware section goes.
  OAS plain = LoadImportDoc(kImportItems31);
  // No switch is set and the document brings no settings, so the section the import creates to
  // work in is removed again.
  plain.ImportMiddlewares(none);
  EXPECT_FALSE(plain.GetVorlMiddleware());
}

TEST(ImportMiddlewares, EmptyOperationIsDeletedButAnEmptyPluginListIsNot) {
  OAS doc = LoadImportDoc(R"({"openapi":"3.0.3","paths":{"/a":{"get":{"responses":{}}}},)"
                          R"("x-vorl-api-gateway":{"middleware":{"operations":{"aGET":{}}}}})");
  auto op = doc.getVorlOperation("GET", "/a");
  doc.deleteVorlOperationIfEmpty(*op, "GET", "/a");
  EXPECT_TRUE(doc.GetVorlMiddleware()->Operations.empty());
  op = doc.getVorlOperation("GET", "/a");
  // A list that is present but empty differs from nil: it is left out of the JSON, yet it keeps
  // the operation from being deleted.
  op->PostPlugins.MakeEmpty();
  doc.deleteVorlOperationIfEmpty(*op, "GET", "/a");
  EXPECT_EQ(JSON(doc.GetVorlMiddleware()->Operations), R"({"aGET":{}})");
}

}  // namespace
}  // namespace norq::gateway::apidef::oas
