/*
 * Checks what a single JSON Pointer step returns from reference wrappers and from the keyed
 * containers. Each case decodes a short JSON text, steps into it by token and compares the
 * result's type name and JSON form, or the error text when the step must fail. The wrapper cases
 * follow the order of the lookup: reference text, the wrapper's extensions, then the held value.
 * The container cases cover entries before extensions.
 */
#include <gtest/gtest.h>

#include "openapi3/example.h"
#include "openapi3/paths.h"
#include "openapi3/refs.h"
#include "openapi3/request_body.h"
#include "openapi3/response.h"
#include "openapi3/schema.h"
#include "openapi3/security_scheme.h"
#include "openapi3/testing_lookup_cases_test.h"

namespace norq::openapi3 {
namespace {

using testing::ExpectLookups;
using testing::LookupCase;

// O is the wrapper or container to decode. The trace adds the JSON text to each failure reported
// from here, since many cases share these lines.
template <class O>
void ExpectDecodedLookups(const std::string& json, const std::vector<LookupCase>& cases) {
  SCOPED_TRACE(json);
  O o;
  base::Error err = o.UnmarshalJSON(json);
  // Ends this helper when decoding fails, so no lookup runs on a half-read object.
  ASSERT_FALSE(err) << err.Message();
  ExpectLookups(o, cases);
}

TEST(RefLookupTest, ReferenceTextAndExtensions) {
  // Only the "x-" siblings of a reference are kept, and an unresolved
  // reference has no value to step into.
  ExpectDecodedLookups<SchemaRef>(
      R"({"$ref":"#/a","x-a":1,"description":"d"})",
      {
          {"$ref", "string", R"("#/a")"},
          {"x-a", "float64", "1"},
          {"description", "", "", R"(nil value has no field "description")"},
      });
  // A header reference without a value fails in the same way as a schema one.
  ExpectDecodedLookups<HeaderRef>(R"({"$ref":"#/h"})",
                                  {{"schema", "", "", R"(nil value has no field "schema")"}});
}

TEST(RefLookupTest, ValuesWithALookupOfTheirOwn) {
  // The wrapper answers $ref itself, with empty text, because the schema is inline. Its own
  // extensions are empty as well, since they are filled for references only, so x-b comes from the
  // schema's lookup. The nested reference under not comes back as a Ref, not as a schema, and an
  // absent key has a different error from that of a missing value.
  ExpectDecodedLookups<SchemaRef>(R"({"type":"string","not":{"$ref":"#/n"},"x-b":2})",
                                  {
                                      {"$ref", "string", R"("")"},
                                      {"type", "*openapi3.Types", R"("string")"},
                                      {"not", "openapi3.Ref", R"({"$ref":"#/n"})"},
                                      {"x-b", "float64", "2"},
                                      {"const", "", "", R"(object has no key "const")"},
                                  });
  ExpectDecodedLookups<HeaderRef>(R"({"schema":{"$ref":"#/s"}})",
                                  {{"schema", "openapi3.Ref", R"({"$ref":"#/s"})"}});
  ExpectDecodedLookups<ParameterRef>(R"({"name":"n","in":"query"})",
                                     {{"name", "string", R"("n")"}});
  // Keys are runtime expressions, taken whole as one token although they contain a slash.
  ExpectDecodedLookups<CallbackRef>(
      R"({"{$request.body#/url}":{"summary":"s"},"x-c":true})",
      {
          {"{$request.body#/url}", "*openapi3.PathItem", R"({"summary":"s"})"},
          {"x-c", "bool", "true"},
      });
}

TEST(RefLookupTest, ValuesSteppedIntoByFieldKeys) {
  // These tokens are matched against field keys, so a field that was not in the JSON is still
  // found and gives its empty value, as externalValue does.
  ExpectDecodedLookups<ExampleRef>(R"({"summary":"s","value":5,"x-q":1})",
                                   {
                                       {"summary", "string", R"("s")"},
                                       {"value", "float64", "5"},
                                       {"externalValue", "string", R"("")"},
                                       // An extension is no field of the value.
                                       {"x-q", "", "", R"(object has no field "x-q")"},
                                   });
  // The absent content is likewise found, and reads as null.
  ExpectDecodedLookups<RequestBodyRef>(R"({"required":true})",
                                       {
                                           {"required", "bool", "true"},
                                           {"content", "openapi3.Content", "null"},
                                       });
  // The type name shows that description is held by pointer, while the JSON form shows the text it
  // points to.
  ExpectDecodedLookups<ResponseRef>(R"({"description":"d"})",
                                    {
                                        {"description", "*string", R"("d")"},
                                        {"headers", "openapi3.Headers", "null"},
                                    });
  ExpectDecodedLookups<LinkRef>(R"({"operationId":"op"})", {{"operationId", "string", R"("op")"}});
  ExpectDecodedLookups<SecuritySchemeRef>(R"({"type":"http"})", {{"type", "string", R"("http")"}});
}

TEST(ContainerLookupTest, EntriesThenExtensions) {
  // The item at /r has reference text, so the step returns a Ref instead of the path item. In that
  // text ~1 is the JSON Pointer escape for a slash, whereas the tokens here are already unescaped.
  ExpectDecodedLookups<Paths>(R"({"/a":{"summary":"s"},"/r":{"$ref":"#/paths/~1a"},"x-k":1})",
                              {
                                  {"/a", "*openapi3.PathItem", R"({"summary":"s"})"},
                                  {"/r", "openapi3.Ref", R"({"$ref":"#/paths/~1a"})"},
                                  {"x-k", "float64", "1"},
                                  {"/b", "", "", R"(object has no key "/b")"},
                              });
  // Response entries are wrappers, yet the step yields the response itself when inline and a Ref
  // when it is a reference.
  ExpectDecodedLookups<Responses>(R"({"200":{"description":"ok"},"404":{"$ref":"#/r"},"x-r":"v"})",
                                  {
                                      {"200", "*openapi3.Response", R"({"description":"ok"})"},
                                      {"404", "openapi3.Ref", R"({"$ref":"#/r"})"},
                                      {"x-r", "string", R"("v")"},
                                      {"500", "", "", R"(object has no key "500")"},
                                  });
  ExpectDecodedLookups<Callback>(R"({"{$url}":{"$ref":"#/c"}})",
                                 {{"{$url}", "openapi3.Ref", R"({"$ref":"#/c"})"}});
}

TEST(ContainerLookupTest, NullEntryIsPassedOver) {
  Responses r;
  ASSERT_FALSE(r.UnmarshalJSON(R"({"x-k":1})"));
  // The entry shares its key with an extension. Being null, it does not hide the extension, so the
  // step still gives 1.
  r.Set("x-k", nullptr);
  // No extension has this name, so the null entry reads as an absent key.
  r.Set("200", nullptr);
  ExpectLookups(r, {
                       {"x-k", "float64", "1"},
                       {"200", "", "", R"(object has no key "200")"},
                   });
}

}  // namespace
}  // namespace norq::openapi3
