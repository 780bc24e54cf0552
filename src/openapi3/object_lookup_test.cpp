/*
 * Checks what single lookup steps return on decoded operations, parameters, headers, media types
 * and parameter lists. Each test decodes JSON text and passes the object with a table of rows to
 * ExpectLookups: token, type name and JSON text of the result, or two empty strings and the error
 * message. The tables cover the difference between a reference, which comes back as a Ref, and an
 * inline value, which comes back as the record itself, as well as absent fields, extensions and
 * unknown keys.
 */
#include <gtest/gtest.h>

#include "encoding/json/decode.h"
#include "openapi3/media_type.h"
#include "openapi3/operation.h"
#include "openapi3/parameter.h"
#include "openapi3/request_body.h"
#include "openapi3/schema.h"
#include "openapi3/testing_lookup_cases_test.h"

namespace norq::openapi3 {
namespace {

using testing::ExpectLookups;

// A failed decoding is recorded without ending the test, and the object is returned in whatever
// state it then has.
template <class O>
O Decoded(const std::string& json) {
  O o;
  base::Error err = o.UnmarshalJSON(json);
  EXPECT_FALSE(err) << json << ": " << err.Message();
  return o;
}

TEST(ObjectLookupTest, Operation) {
  // Sets some fields and leaves out others, so the table can show that an absent field is still
  // found, with its empty value or null. The origin is given so that its row shows it hidden even
  // when present.
  auto op = Decoded<Operation>(R"({"tags":["t"],"summary":"s","operationId":"op",
      "parameters":[{"$ref":"#/p"}],"requestBody":{"$ref":"#/b"},
      "responses":{"200":{"description":"ok"}},"deprecated":true,"x-a":1,
      "__origin__":{"key":{"line":2}}})");
  ExpectLookups(op, {
                        {"requestBody", "openapi3.Ref", R"({"$ref":"#/b"})"},
                        {"tags", "[]string", R"(["t"])"},
                        {"summary", "string", R"("s")"},
                        {"description", "string", R"("")"},
                        {"operationId", "string", R"("op")"},
                        {"parameters", "openapi3.Parameters", R"([{"$ref":"#/p"}])"},
                        {"responses", "*openapi3.Responses", R"({"200":{"description":"ok"}})"},
                        {"callbacks", "openapi3.Callbacks", "null"},
                        {"deprecated", "bool", "true"},
                        {"security", "*openapi3.SecurityRequirements", "null"},
                        {"servers", "*openapi3.Servers", "null"},
                        {"externalDocs", "*openapi3.ExternalDocs", "null"},
                        {"x-a", "float64", "1"},
                        // The origin is no key of the lookup.
                        {"__origin__", "", "", R"(object has no key "__origin__")"},
                        {"nope", "", "", R"(object has no key "nope")"},
                    });
  // The same key with an inline body: the result's type changes from Ref to a pointer to the body.
  ExpectLookups(Decoded<Operation>(R"({"requestBody":{"content":{}}})"),
                {{"requestBody", "*openapi3.RequestBody", R"({"content":{}})"}});
  // Without a body the key is looked for among the extensions.
  ExpectLookups(Decoded<Operation>(R"({})"),
                {{"requestBody", "", "", R"(object has no key "requestBody")"}});
}

TEST(ObjectLookupTest, ParameterAndHeader) {
  // explode is given as false, not left out, so its row expects false from a pointer that is set.
  auto p = Decoded<Parameter>(R"({"name":"limit","in":"query","style":"form","explode":false,
      "schema":{"$ref":"#/s"},"content":{"text/plain":{}},"x-b":"v"})");
  // An absent example gives a nil value rather than an error, unlike an absent schema below.
  ExpectLookups(p, {
                       {"schema", "openapi3.Ref", R"({"$ref":"#/s"})"},
                       {"name", "string", R"("limit")"},
                       {"in", "string", R"("query")"},
                       {"style", "string", R"("form")"},
                       {"description", "string", R"("")"},
                       {"content", "openapi3.Content", R"({"text/plain":{}})"},
                       {"example", "<nil>", "null"},
                       {"examples", "openapi3.Examples", "null"},
                       {"explode", "*bool", "false"},
                       {"required", "bool", "false"},
                       {"deprecated", "bool", "false"},
                       {"allowReserved", "bool", "false"},
                       {"allowEmptyValue", "bool", "false"},
                       {"x-b", "string", R"("v")"},
                       {"nope", "", "", R"(object has no key "nope")"},
                   });
  // The type name follows the decoded value: an array held in the generic example is a []interface
  // {}.
  ExpectLookups(Decoded<Parameter>(R"({"schema":{"type":"string"},"example":[1]})"),
                {
                    {"schema", "*openapi3.Schema", R"({"type":"string"})"},
                    {"example", "[]interface {}", "[1]"},
                });
  ExpectLookups(Decoded<Parameter>(R"({})"), {{"schema", "", "", R"(object has no key "schema")"}});

  auto h = Decoded<Header>(R"({"schema":{"$ref":"#/h"},"required":true,"x-h":1})");
  // A header answers to "name" as well, with an empty string, though the text has none.
  ExpectLookups(h, {
                       {"schema", "openapi3.Ref", R"({"$ref":"#/h"})"},
                       {"required", "bool", "true"},
                       {"name", "string", R"("")"},
                       {"x-h", "float64", "1"},
                   });
}

TEST(ObjectLookupTest, ParametersByIndex) {
  Parameters list;
  ASSERT_FALSE(
      encoding::json::Unmarshal(R"([{"$ref":"#/p"},{"name":"a","in":"query"},null])", &list));
  // The null element keeps its place; the rows below rely on index 2 being valid.
  ASSERT_EQ(list.size(), 3u);
  // Indexes run from 0 to 2 here, so "3" and "-1" fail as out of bounds, while "x" and the empty
  // token fail as numbers. A null element gives a typed null pointer, not an error.
  ExpectLookups(list, {
                          {"0", "openapi3.Ref", R"({"$ref":"#/p"})"},
                          {"1", "*openapi3.Parameter", R"({"in":"query","name":"a"})"},
                          {"2", "*openapi3.Parameter", "null"},
                          {"3", "", "", "index 3 out of bounds of array of length 3"},
                          {"-1", "", "", "index -1 out of bounds of array of length 3"},
                          {"x", "", "", R"(strconv.Atoi: parsing "x": invalid syntax)"},
                          {"", "", "", R"(strconv.Atoi: parsing "": invalid syntax)"},
                      });
}

TEST(ObjectLookupTest, MediaType) {
  auto mt = Decoded<MediaType>(R"({"schema":{"$ref":"#/s"},"example":"e",
      "encoding":{"f":{"style":"form"}},"x-c":true})");
  // encoding shows as a plain map type because its field has no named type, unlike examples.
  ExpectLookups(mt, {
                        {"schema", "openapi3.Ref", R"({"$ref":"#/s"})"},
                        {"example", "string", R"("e")"},
                        {"examples", "openapi3.Examples", "null"},
                        {"encoding", "map[string]*openapi3.Encoding", R"({"f":{"style":"form"}})"},
                        {"x-c", "bool", "true"},
                        {"__origin__", "", "", R"(object has no key "__origin__")"},
                        {"nope", "", "", R"(object has no key "nope")"},
                    });
  ExpectLookups(Decoded<MediaType>(R"({"schema":{"type":"integer"}})"),
                {{"schema", "*openapi3.Schema", R"({"type":"integer"})"}});
  // An absent schema is an error, whereas the absent examples above gave null.
  ExpectLookups(Decoded<MediaType>(R"({})"), {{"schema", "", "", R"(object has no key "schema")"}});
}

}  // namespace
}  // namespace norq::openapi3
