/*
 * Checks what looking up a single JSON key gives on a whole document and on the nine component
 * maps. Documents and components are decoded from text with UnmarshalJSON, without a loader, so
 * references stay unresolved unless a test sets their target by hand. Each expected row holds the
 * key, the type name, the JSON text and, for a failed lookup, the error message.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "openapi3/openapi3.h"
#include "openapi3/schema.h"
#include "openapi3/testing_lookup_cases_test.h"

namespace norq::openapi3 {
namespace {

using testing::ExpectLookups;
using testing::LookupCase;

TEST(DocumentLookupTest, RootKeysAndExtensions) {
  T doc;
  // The input leaves out info, security, tags, externalDocs and webhooks, so that the rows below
  // can tell a known key with no value from an unknown key.
  ASSERT_FALSE(doc.UnmarshalJSON(R"({"openapi":"3.0.3","components":{},"paths":{"/p":{}},
      "servers":[{"url":"/v1"}],"jsonSchemaDialect":"d","x-a":{"k":[1]},
      "__origin__":{"key":{"line":1}}})"));
  // A known key that was absent still succeeds, with its type and the JSON null. Keys match by
  // exact case: "info" is found and "Info" is an error.
  ExpectLookups(doc, {
                         {"openapi", "string", R"("3.0.3")"},
                         {"components", "*openapi3.Components", "{}"},
                         {"info", "*openapi3.Info", "null"},
                         {"paths", "*openapi3.Paths", R"({"/p":{}})"},
                         {"security", "openapi3.SecurityRequirements", "null"},
                         {"servers", "openapi3.Servers", R"([{"url":"/v1"}])"},
                         {"tags", "openapi3.Tags", "null"},
                         {"externalDocs", "*openapi3.ExternalDocs", "null"},
                         {"webhooks", "map[string]*openapi3.PathItem", "null"},
                         {"jsonSchemaDialect", "string", R"("d")"},
                         {"x-a", "map[string]interface {}", R"({"k":[1]})"},
                         // The root has no origin: the member is an extension.
                         {"__origin__", "map[string]interface {}", R"({"key":{"line":1}})"},
                         {"Info", "", "", R"(object has no key "Info")"},
                         {"nope", "", "", R"(object has no key "nope")"},
                     });
}

TEST(DocumentLookupTest, ComponentMaps) {
  struct Case {
    // inline_json is both the entry fed to the decoder and the JSON expected back from the lookup.
    std::string key, inline_json, type, missing;
  };
  const std::vector<Case> cases = {
      {"schemas", R"({"type":"string"})", "*openapi3.Schema", R"(no schema "Pet")"},
      {"parameters", R"({"in":"query","name":"q"})", "*openapi3.Parameter",
       R"(no parameter "Pet")"},
      {"headers", R"({"schema":{"type":"string"}})", "*openapi3.Header", R"(no header "Pet")"},
      {"requestBodies", R"({"content":{}})", "*openapi3.RequestBody", R"(no request body "Pet")"},
      {"responses", R"({"description":"d"})", "*openapi3.Response", R"(no response body "Pet")"},
      {"securitySchemes", R"({"scheme":"basic","type":"http"})", "*openapi3.SecurityScheme",
       R"(no security scheme body "Pet")"},
      {"examples", R"({"value":1})", "*openapi3.Example", R"(no example body "Pet")"},
      {"links", R"({"operationId":"op"})", "*openapi3.Link", R"(no link body "Pet")"},
      {"callbacks", R"({"/cb":{"summary":"s"}})", "*openapi3.Callback",
       R"(no callback body "Pet")"},
  };
  std::string json = "{";
  for (const Case& c : cases) {
    // The size is 1 just for the first map, so no comma follows the opening brace.
    if (json.size() > 1) json += ",";
    // For schemas this appends "schemas":{"A":{"type":"string"},"R":{"$ref":"#/r"}}. Nothing in
    // the text defines #/r, which decoding alone accepts.
    json += "\"" + c.key + R"(":{"A":)" + c.inline_json + R"(,"R":{"$ref":"#/r"}})";
  }
  json += "}";
  Components comps;
  ASSERT_FALSE(comps.UnmarshalJSON(json));
  using Run = std::function<void(const std::vector<LookupCase>&)>;
  // The maps are of different C++ types, so each lambda hides its own behind one function type.
  // The lambdas hold comps by reference and run while it is in scope.
  const std::map<std::string, Run> maps = {
      {"schemas", [&](const auto& cs) { ExpectLookups(comps.Schemas, cs); }},
      {"parameters", [&](const auto& cs) { ExpectLookups(comps.Parameters, cs); }},
      {"headers", [&](const auto& cs) { ExpectLookups(comps.Headers, cs); }},
      {"requestBodies", [&](const auto& cs) { ExpectLookups(comps.RequestBodies, cs); }},
      {"responses", [&](const auto& cs) { ExpectLookups(comps.Responses, cs); }},
      {"securitySchemes", [&](const auto& cs) { ExpectLookups(comps.SecuritySchemes, cs); }},
      {"examples", [&](const auto& cs) { ExpectLookups(comps.Examples, cs); }},
      {"links", [&](const auto& cs) { ExpectLookups(comps.Links, cs); }},
      {"callbacks", [&](const auto& cs) { ExpectLookups(comps.Callbacks, cs); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // at throws on a key that has no lambda, so a case added without one fails instead of being
    // passed over.
    maps.at(c.key)({
        {"A", c.type, c.inline_json},
        // A reference gives only its text.
        {"R", "openapi3.Ref", R"({"$ref":"#/r"})"},
        {"Pet", "", "", c.missing},
    });
  }
}

TEST(DocumentLookupTest, ComponentEntryResolvedOrAbsentInCode) {
  Schemas s;
  // The key exists but holds null, which has to read as missing.
  s["Pet"] = nullptr;
  s["R"] = reflect::Ptr<SchemaRef>::Make();
  // Ref and Value are both set, as they are after resolution; the lookup must still answer with
  // the reference.
  s["R"]->Ref = "#/r";
  s["R"]->Value = reflect::Ptr<Schema>::Make();
  ExpectLookups(s, {
                       {"Pet", "", "", R"(no schema "Pet")"},
                       {"R", "openapi3.Ref", R"({"$ref":"#/r"})"},
                   });
}

}  // namespace
}  // namespace norq::openapi3
