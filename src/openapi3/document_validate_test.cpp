/*
 * Runs whole documents through validation and compares the full error message, with an empty
 * string for success. Small builders wrap a fragment in a minimal document, so that a case shows
 * just the part that matters. The fixture loads the text, which resolves references, and then
 * validates; tests that need an unresolved reference or a null entry decode or edit the document
 * themselves. The fixture also switches a global flag for the length of each test.
 */
#include <gtest/gtest.h>

#include "openapi3/loader.h"
#include "openapi3/openapi3.h"
#include "openapi3/schema_error.h"

namespace norq::openapi3 {
namespace {

// A document with the given paths (and more root keys when given).
std::string Doc(const std::string& paths, const std::string& more = "") {
  // more is pasted right after the paths value, so it has to start with its own comma, as in
  // ,"foo":1.
  return R"({"openapi":"3.0.3","info":{"title":"t","version":"1"},"paths":)" + paths + more + "}";
}

// A path item with one GET whose parameters, body and responses are given.
std::string Get(const std::string& op) { return R"({"/a":{"get":)" + op + "}}"; }
// This is a bare member without braces, so that it can stand next to other members of an
// operation; "{" + kOK + "}" is an operation that passes validation.
const std::string kOK = R"("responses":{"200":{"description":"ok"}})";

class DocumentValidateTest : public ::testing::Test {
 protected:
  // The flag is global and outlives a test, so TearDown puts it back to false for the tests that
  // follow. The expected messages below are written for it being on.
  void SetUp() override { SchemaErrorDetailsDisabled = true; }
  void TearDown() override { SchemaErrorDetailsDisabled = false; }

  static std::string Validate(const std::string& json, const ValidationOptionList& opts = {}) {
    Loader loader;
    reflect::Ptr<T> doc;
    // The prefix keeps a loading failure apart from a validation error, so a case cannot match by
    // failing too early.
    if (auto err = loader.LoadFromData(json, &doc)) return "load: " + err.Message();
    base::Error err = doc->Validate(base::Background(), opts);
    return err ? err.Message() : "";
  }
};

TEST_F(DocumentValidateTest, Messages) {
  // Opens the operation and its parameters list. The case adds the parameter objects, closes the
  // list and appends kOK and the last brace.
  const std::string badParam = R"({"parameters":[)";
  struct Case {
    std::string json, want;
  };
  // Each level puts its prefix before the inner error: a 200 response of {} lacks a description,
  // and that message gains "invalid operation GET", "invalid path /a" and "invalid paths" on its
  // way out. Some cases pin finer rules. With the shared operation id x, /b is written first but
  // GET /a is named first. Two parameters with the same name and place clash even if just one has
  // x-a. An empty description gets past the presence check, so the example's error shows. The root
  // key foo is refused because it lacks the x- prefix of an extension.
  for (
      const Case& c : std::vector<Case>{
          {Doc("{}"), ""},
          {Doc(Get("{" + kOK + "}")), ""},
          {R"({"openapi":"","info":{"title":"t","version":"1"},"paths":{}})",
           "value of openapi must be a non-empty string"},
          {R"({"openapi":"3.0.0","paths":{}})", "invalid info: must be an object"},
          {R"({"openapi":"3.0.0","info":{"title":"t","version":"1"}})",
           "invalid paths: must be an object"},
          {Doc(R"({"pets":{}})"),
           "invalid paths: path \"pets\" does not start with a forward slash (/)"},
          {Doc(R"({"":{}})"), "invalid paths: path \"\" does not start with a forward slash (/)"},
          {Doc(R"({"/pets/{id}":{},"/pets/{name}":{}})"),
           "invalid paths: conflicting paths \"/pets/{name}\" and \"/pets/{id}\""},
          {Doc(R"({"/pets/{petId}":{"get":{)" + kOK + "}}}"),
           "invalid paths: operation GET /pets/{petId} must define exactly all path parameters "
           "(missing: [petId])"},
          {Doc(R"({"/b":{"get":{"operationId":"x",)" + kOK +
               R"(}},"/a":{"get":{"operationId":"x",)" + kOK + "}}}"),
           "invalid paths: operations \"GET /a\" and \"GET /b\" have the same operation id \"x\""},
          {Doc(Get("{}")),
           "invalid paths: invalid path /a: invalid operation GET: value of responses must be an "
           "object"},
          {Doc(Get(R"({"responses":{}})")),
           "invalid paths: invalid path /a: invalid operation GET: the responses object MUST "
           "contain at least one response code"},
          {Doc(Get(R"({"responses":{"200":{}}})")),
           "invalid paths: invalid path /a: invalid operation GET: a short description of the "
           "response is required"},
          {Doc(Get(badParam + R"({"in":"query","schema":{}}],)" + kOK + "}")),
           "invalid paths: invalid path /a: invalid operation GET: parameter name can't be blank"},
          {Doc(Get(badParam + R"({"name":"q","in":"body","schema":{}}],)" + kOK + "}")),
           "invalid paths: invalid path /a: invalid operation GET: parameter can't have 'in' "
           "value \"body\""},
          {Doc(Get(badParam + R"({"name":"q","in":"query","style":"simple","schema":{}}],)" + kOK +
                   "}")),
           "invalid paths: invalid path /a: invalid operation GET: parameter \"q\" schema is "
           "invalid: serialization method with style=\"simple\" and explode=true is not "
           "supported by a query parameter"},
          {Doc(Get(badParam + R"({"name":"q","in":"query"}],)" + kOK + "}")),
           "invalid paths: invalid path /a: invalid operation GET: parameter \"q\" schema is "
           "invalid: parameter must contain exactly one of content and schema"},
          {Doc(Get(badParam +
                   R"({"name":"q","in":"query","schema":{},"example":1,"examples":{}}],)" + kOK +
                   "}")),
           "invalid paths: invalid path /a: invalid operation GET: parameter \"q\" example and "
           "examples are mutually exclusive"},
          {Doc(Get(
               badParam +
               R"({"name":"q","in":"query","schema":{},"x-a":1},{"name":"q","in":"query","schema":{}}],)" +
               kOK + "}")),
           "invalid paths: invalid path /a: invalid operation GET: more than one \"query\" "
           "parameter has name \"q\""},
          {Doc(Get(badParam +
                   R"({"name":"q","in":"query","schema":{"type":"integer"},"example":"x"}],)" +
                   kOK + "}")),
           "invalid paths: invalid path /a: invalid operation GET: invalid example: value must "
           "be an integer"},
          {Doc(Get(R"({"requestBody":{},)" + kOK + "}")),
           "invalid paths: invalid path /a: invalid operation GET: content of the request body "
           "is required"},
          {Doc(Get(
               R"({"responses":{"200":{"description":"","content":{"a/b":{"schema":{"type":"string"},"example":1}}}}})")),
           "invalid paths: invalid path /a: invalid operation GET: invalid example: value must be "
           "a string"},
          {Doc(Get(
               R"({"responses":{"200":{"description":"","headers":{"X":{"name":"X","schema":{}}}}}})")),
           "invalid paths: invalid path /a: invalid operation GET: header 'name' MUST NOT be "
           "specified, it is given in the corresponding headers map"},
          {Doc("{}", R"(,"components":{"schemas":{"my schema":{}}})"),
           "invalid components: schema \"my schema\": identifier \"my schema\" is not supported "
           "by OpenAPIv3 standard (charset: [\"a-zA-Z0-9._-\"])"},
          {Doc("{}", R"(,"components":{"schemas":{"S":{"type":"array"}}})"),
           "invalid components: schema \"S\": when schema type is 'array', schema 'items' must "
           "be non-null"},
          {Doc("{}", R"(,"webhooks":{"w":null})"), "invalid webhooks: webhook \"w\" is nil"},
          {Doc("{}", R"(,"webhooks":{"w":{"get":{}}})"),
           "invalid webhooks: webhook \"w\": invalid operation GET: value of responses must be "
           "an object"},
          {Doc("{}", R"(,"foo":1)"), "extra sibling fields: [foo]"},
      }) {
    // The document is printed on failure, since the cases have no names.
    EXPECT_EQ(Validate(c.json), c.want) << c.json;
  }
}

TEST_F(DocumentValidateTest, ReferenceSiblings) {
  // B has a description next to its reference to A. The default rules refuse that, and the option
  // used below allows it for a schema.
  const std::string doc = Doc("{}", R"(,"components":{"schemas":{
      "A":{"type":"string"},"B":{"$ref":"#/components/schemas/A","description":"d"}}})");
  EXPECT_EQ(Validate(doc), "invalid components: schema \"B\": extra sibling fields: [description]");
  EXPECT_EQ(Validate(doc, {EnableJSONSchema2020Validation()}), "");
  // The same option does not loosen parameters: Q, a reference with a description, still fails.
  EXPECT_EQ(Validate(Doc("{}", R"(,"components":{"parameters":{
      "P":{"name":"p","in":"query","schema":{}},
      "Q":{"$ref":"#/components/parameters/P","description":"d"}}})"),
                     {EnableJSONSchema2020Validation()}),
            "invalid components: parameter \"Q\": extra sibling fields: [description]");

  // Decoding without a loader leaves the reference to A unresolved. Validation has to report it by
  // its text instead of following it.
  T unresolved;
  ASSERT_FALSE(unresolved.UnmarshalJSON(
      Doc("{}", R"(,"components":{"schemas":{"B":{"$ref":"#/components/schemas/A"}}})")));
  EXPECT_EQ(unresolved.Validate(base::Background()).Message(),
            "invalid components: schema \"B\": found unresolved ref: \"#/components/schemas/A\"");
}

// One validation's example mode never leaks into the next one: a body's
// request mode does not reach a later parameter's example.
TEST_F(DocumentValidateTest, ExampleModesStayWithTheirObject) {
  // The property id is readOnly, so an example holding it is refused as request data. That makes
  // such an example a probe for the mode in force.
  const std::string withId = R"({"type":"object","properties":{"id":{"readOnly":true}}})";
  // The post body switches to request mode, and the put parameter's example holds id. If the mode
  // carried over from one to the other, the parameter would fail with: readOnly property "id" in
  // request.
  const std::string paths = R"({"/a":{
      "post":{"requestBody":{"content":{"a/b":{"schema":{}}}},)" +
                            kOK + R"(},
      "put":{"parameters":[{"name":"q","in":"query","schema":)" +
                            withId + R"(,"example":{"id":1}}],)" + kOK + "}}}";
  EXPECT_EQ(Validate(Doc(paths)), "");
  // The counterpart puts the same schema and example inside a request body, where they must fail.
  // This shows that the check above would notice a mode that carried over.
  EXPECT_EQ(Validate(Doc(R"({"/a":{"post":{"requestBody":{"content":{"a/b":{"schema":)" + withId +
                         R"(,"example":{"id":1}}}},)" + kOK + "}}}")),
            "invalid paths: invalid path /a: invalid operation POST: invalid example: readOnly "
            "property \"id\" in request");
}

// Validation reads the document only: an absent path item stays absent.
TEST_F(DocumentValidateTest, AbsentPathItemIsNotStored) {
  T doc;
  // Doc writes "paths":{}, so doc.Paths is set and can be dereferenced below.
  ASSERT_FALSE(doc.UnmarshalJSON(Doc("{}")));
  // The null item is stored through code, after decoding, so it reaches validation without passing
  // through a loader.
  doc.Paths->Set("/a", nullptr);
  // A null path item is accepted, unlike the null webhook in the Messages table, which is an
  // error.
  EXPECT_FALSE(doc.Validate(base::Background()));
  EXPECT_EQ(doc.Paths->Value("/a"), nullptr);
}

}  // namespace
}  // namespace norq::openapi3
