// What the JSON Schema Test Suite leaves open: the error tree's shape,
// bounded evaluation of self-reaching schemas and deep values, compile
// failures, and values built in memory rather than decoded.

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <vector>

#include "encoding/json/decode.h"
#include "openapi3/jsonschema/compiler.h"
#include "openapi3/jsonschema/validation_error.h"

namespace norq::openapi3::jsonschema {
namespace {

using reflect::Dynamic;

// Base URI for the schemas compiled through CompileText. Keyword locations are absolute, so
// expected values are built as this string plus a fragment such as "#/required".
constexpr char kURI[] = "https://schema.test/schema.json";

// use_number keeps each number as its source text, so a limit like 9007199254740992 is not rounded
// through a double. A decode failure is recorded without ending the test, and whatever v holds is
// still returned.
Dynamic Parse(std::string_view text) {
  Dynamic v;
  auto err = encoding::json::Unmarshal(text, &v, {.use_number = true});
  EXPECT_FALSE(err) << err.Message();
  return v;
}

// Returns the first error, from adding the resource or from compiling it, without asserting, so
// that RefusedSchemas can inspect it. The compiler is local, so the schema handed out is used
// after its compiler is gone.
base::Error CompileText(std::string_view schema, std::shared_ptr<const Schema>* out) {
  Compiler c;
  c.SetDefaultDraft(Draft::k2020_12);
  if (auto err = c.AddResource(kURI, Parse(schema))) return err;
  return c.Compile(kURI, out);
}

// The check here is non-fatal, so after a failed compile the test goes on with the returned
// pointer, which is null unless Compile set it.
std::shared_ptr<const Schema> MustCompile(std::string_view schema) {
  std::shared_ptr<const Schema> s;
  auto err = CompileText(schema, &s);
  EXPECT_FALSE(err) << err.Message();
  return s;
}

// Yields null when the error holds some other type. The pointer is borrowed, so callers keep the
// Error alive while they use it.
const ValidationError* Node(const base::Error& err) {
  return dynamic_cast<const ValidationError*>(err.Impl());
}

TEST(SchemaErrorTreeTest, LocationsAndCauses) {
  auto schema = MustCompile(R"({
    "type": "object",
    "required": ["id"],
    "properties": {
      "tags": {"type": "array", "items": {"type": "string", "maxLength": 3}},
      "kind": {"anyOf": [{"const": "a"}, {"type": "integer", "minimum": 5}]}
    }
  })");
  // Four failures are expected: "id" is absent, 7 is not a string, "long" has 4 characters against
  // a limit of 3, and 2 is neither "a" nor at least 5. "ok" passes.
  base::Error err = schema->Validate(Parse(R"({"tags": ["ok", 7, "long"], "kind": 2})"));
  ASSERT_TRUE(err);
  const ValidationError* root = base::As<ValidationError>(err);
  ASSERT_NE(root, nullptr);
  // With several failures the root stands for the whole value, so its path is empty.
  EXPECT_TRUE(root->InstanceLocation().empty());

  struct Want {
    std::vector<std::string> at;
    std::string keyword;
    size_t causes;
  };
  // Causes are compared by index, so the order is part of the expectation: "kind" comes before
  // "tags" although the value lists "tags" first. Array positions appear in the path as decimal
  // strings. The 7 gives one failure, since maxLength applies only to strings.
  const std::vector<Want> want = {
      {{}, "#/required", 0},
      {{"kind"}, "#/properties/kind/anyOf", 2},
      {{"tags", "1"}, "#/properties/tags/items/type", 0},
      {{"tags", "2"}, "#/properties/tags/items/maxLength", 0},
  };
  std::vector<base::Error> causes = root->Causes();
  // Fatal, because the loop indexes causes by the size of want.
  ASSERT_EQ(causes.size(), want.size()) << err.Message();
  for (size_t i = 0; i < want.size(); ++i) {
    const ValidationError* c = Node(causes[i]);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->InstanceLocation(), want[i].at) << c->Text();
    EXPECT_EQ(c->KeywordLocation(), std::string(kURI) + want[i].keyword);
    EXPECT_EQ(c->Causes().size(), want[i].causes) << c->Text();
  }
  // The anyOf node names why each branch failed, at the same place.
  const ValidationError* any = Node(causes[1]);
  // The vector returned by Causes() is a temporary that lives to the end of the full expression,
  // so the node is used within the same statement.
  EXPECT_EQ(Node(any->Causes()[0])->KeywordLocation(),
            std::string(kURI) + "#/properties/kind/anyOf/0/const");
  EXPECT_EQ(Node(any->Causes()[1])->InstanceLocation(), std::vector<std::string>{"kind"});
  EXPECT_EQ(Node(any->Causes()[1])->Text(), "2 is below the minimum 5");
  // The rendering holds every node, nested by depth.
  EXPECT_NE(err.Message().find("\n    at \"/kind\": 2 is below the minimum 5"), std::string::npos)
      << err.Message();
}

// A lone failure is not wrapped in a parent: the root itself carries the deep location and has no
// causes. The false subschema rejects the 1 found at that place.
TEST(SchemaErrorTreeTest, SingleFailureIsTheRoot) {
  auto schema = MustCompile(R"({"properties": {"a/b": {"properties": {"c~d": false}}}})");
  base::Error err = schema->Validate(Parse(R"({"a/b": {"c~d": 1}})"));
  const ValidationError* root = base::As<ValidationError>(err);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->InstanceLocation(), (std::vector<std::string>{"a/b", "c~d"}));
  // The path list keeps raw names, while the pointer form escapes them: "/" becomes "~1" and "~"
  // becomes "~0".
  EXPECT_EQ(root->InstancePointer(), "/a~1b/c~0d");
  EXPECT_TRUE(root->Causes().empty());
}

TEST(SchemaErrorTreeTest, ValidValueHasNoError) {
  auto schema = MustCompile(R"({"type": "object", "properties": {"a": {"type": "integer"}}})");
  // 1.0 has no fractional part, so it counts as an integer.
  EXPECT_FALSE(schema->Validate(Parse(R"({"a": 1.0})")));
}

// A schema that reaches itself without moving into the value ends with an
// error, however it gets there.
TEST(SchemaRecursionTest, SelfReachingSchemasFail) {
  // The loops run through plain references, a two-step cycle, and keywords that normally absorb a
  // failing branch. Under "not", "anyOf" or "if" an ordinary failure could turn into success or
  // select another branch, so the recursion error has to get past them.
  const char* schemas[] = {
      R"({"$ref": "#"})",
      R"({"$defs": {"a": {"$ref": "#/$defs/b"}, "b": {"allOf": [{"$ref": "#/$defs/a"}]}},
          "$ref": "#/$defs/a"})",
      R"({"anyOf": [{"$ref": "#"}]})",
      R"({"oneOf": [{"not": {"$ref": "#"}}]})",
      R"({"$dynamicAnchor": "x", "$dynamicRef": "#x"})",
      R"({"if": {"$ref": "#"}, "then": true})",
  };
  for (const char* text : schemas) {
    auto schema = MustCompile(text);
    ASSERT_NE(schema, nullptr) << text;
    base::Error err = schema->Validate(Parse(R"({"a": [1]})"));
    ASSERT_TRUE(err) << text;
    EXPECT_NE(err.Message().find("reaches itself"), std::string::npos) << text << "\n"
                                                                       << err.Message();
  }
}

// Every trip through the reference goes down one "next", so the depth of the value bounds the
// evaluation. The second value fails at its innermost member, where 1 is not an object.
TEST(SchemaRecursionTest, RecursionThatConsumesTheValueIsFine) {
  auto schema = MustCompile(R"({
    "$defs": {"node": {"type": "object", "properties": {"next": {"$ref": "#/$defs/node"}}}},
    "$ref": "#/$defs/node"
  })");
  EXPECT_FALSE(schema->Validate(Parse(R"({"next": {"next": {"next": {}}}})")));
  EXPECT_TRUE(schema->Validate(Parse(R"({"next": {"next": {"next": 1}}})")));
}

// Builds depth + 1 lists in all: depth 0 gives [], depth 2 gives [[[]]]. Moving v into each new
// outer list avoids copying the nest built so far.
Dynamic NestedLists(int depth) {
  Dynamic v = Dynamic::Of(Dynamic::List::Empty());
  for (int i = 0; i < depth; ++i) {
    Dynamic::List outer;
    outer.push_back(std::move(v));
    v = Dynamic::Of(std::move(outer));
  }
  return v;
}

// Carries the inputs and the result through the single void* a pthread start routine takes. Both
// pointers are borrowed from the test's locals.
struct DeepRun {
  const Schema* schema;
  const Dynamic* value;
  base::Error result;
};

// A value nested far deeper than any stack allows ends with an error, also
// on a thread with the small stack request handlers run on.
TEST(SchemaRecursionTest, DeepValueStopsWithAnError) {
  auto schema = MustCompile(R"({"type": "array", "items": {"$ref": "#"}})");
  Dynamic deep = NestedLists(100000);
  EXPECT_NE(schema->Validate(deep).Message().find("nests too deeply"), std::string::npos);

  DeepRun run{schema.get(), &deep, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // The size must be set before pthread_create, which reads it from attr.
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* arg) -> void* {
                  auto* r = static_cast<DeepRun*>(arg);
                  r->result = r->schema->Validate(*r->value);
                  return nullptr;
                },
                &run),
            0);
  // The join comes before result is read and before run, deep and schema go out of scope.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(run.result);

  // Ordinary nesting must stay under the depth limit; this value is 51 lists deep.
  EXPECT_FALSE(schema->Validate(NestedLists(50)));
}

TEST(SchemaCompileTest, RefusedSchemas) {
  struct Case {
    const char* schema;
    const char* message;
  };
  // Each message is a substring of the expected error. The look-ahead case uses an escaped literal
  // because its )" would end a raw string early. In the back-reference case JSON decoding turns
  // \\1 into \1.
  const Case cases[] = {
      {R"({"$ref": "#/$defs/missing"})", "points to nothing"},
      {R"({"$ref": "#nowhere"})", "unknown anchor"},
      {R"({"$ref": "https://elsewhere.test/other.json"})", "cannot resolve reference"},
      {R"({"$ref": "#/components/schemas/Pet"})", "points to nothing"},
      {R"({"$schema": "http://json-schema.org/draft-07/schema#"})", "unknown meta-schema"},
      {"{\"pattern\": \"a(?=b)\"}", "look-ahead"},
      {R"({"patternProperties": {"(a)\\1": true}})", "back-reference"},
      {R"({"pattern": "(unclosed"})", "invalid pattern"},
      {R"({"multipleOf": 0})", "greater than 0"},
      {R"({"minLength": -1})", "non-negative integer"},
      {R"({"maxItems": 1.5})", "non-negative integer"},
      {R"({"type": "float"})", "unknown type"},
      {R"({"properties": {"a": 3}})", "is not a schema"},
      {R"({"required": "a"})", "list of strings"},
  };
  for (const Case& c : cases) {
    std::shared_ptr<const Schema> schema;
    base::Error err = CompileText(c.schema, &schema);
    ASSERT_TRUE(err) << c.schema;
    EXPECT_NE(err.Message().find(c.message), std::string::npos)
        << c.schema << ": " << err.Message();
  }
}

TEST(SchemaCompileTest, ResourcesAndFragments) {
  Compiler c;
  // A resource URI must be absolute, and the next line shows that it may not carry a fragment
  // either.
  EXPECT_TRUE(c.AddResource("relative/schema.json", Parse("{}")));
  EXPECT_TRUE(c.AddResource("https://a.test/s.json#/x", Parse("{}")));
  ASSERT_FALSE(c.AddResource("https://a.test/s.json", Parse(R"({
    "$defs": {"pos": {"type": "integer", "minimum": 1}, "odd %name": {"const": 1}}
  })")));
  // Adding a URI twice is refused, and the first document stays in force: its $defs still compile
  // below.
  EXPECT_TRUE(c.AddResource("https://a.test/s.json", Parse("{}")));
  std::shared_ptr<const Schema> pos, odd;
  ASSERT_FALSE(c.Compile("https://a.test/s.json#/$defs/pos", &pos));
  EXPECT_FALSE(pos->Validate(Parse("3")));
  EXPECT_TRUE(pos->Validate(Parse("0")));
  // The fragment is percent-decoded before lookup, %20 to a space and %25 to a percent sign.
  // Location() reports the decoded name.
  ASSERT_FALSE(c.Compile("https://a.test/s.json#/$defs/odd%20%25name", &odd));
  EXPECT_FALSE(odd->Validate(Parse("1")));
  EXPECT_EQ(odd->Location(), "https://a.test/s.json#/$defs/odd %name");
}

// Values built in memory carry C++ number types rather than number texts;
// they compare exactly too.
TEST(SchemaValueTest, InMemoryNumbers) {
  struct Case {
    const char* schema;
    Dynamic value;
    bool valid;
  };
  // 9007199254740993 is 2^53 + 1, which a double rounds to 2^53, so a comparison in doubles would
  // wrongly accept it. The unsigned case lies beyond int64_t. In doubles 0.3 / 0.1 gives
  // 2.9999999999999996, so multipleOf has to work on the decimal values. 1.000e0 equals 1, but the
  // string "1" is no number.
  const Case cases[] = {
      {R"({"maximum": 9007199254740992})", Dynamic::Of<int64_t>(9007199254740993), false},
      {R"({"maximum": 9007199254740992})", Dynamic::Of<int64_t>(9007199254740992), true},
      {R"({"maximum": 18446744073709551614})", Dynamic::Of<uint64_t>(18446744073709551615u), false},
      {R"({"type": "integer"})", Dynamic::Of(3.0), true},
      {R"({"type": "integer"})", Dynamic::Of(3.5), false},
      {R"({"multipleOf": 0.1})", Dynamic::Of(0.3), true},
      {R"({"multipleOf": 0.01})", Dynamic::Of(19.99), true},
      {R"({"const": 1})", Dynamic::Of(reflect::Number("1.000e0")), true},
      {R"({"enum": [[1, {"a": 2}]]})", Parse(R"([1.0, {"a": 2e0}])"), true},
      {R"({"type": "number"})", Dynamic::Of(std::string("1")), false},
  };
  for (const Case& c : cases) {
    auto schema = MustCompile(c.schema);
    base::Error err = schema->Validate(c.value);
    // The error text is appended only when there is one, which shows why a value expected to pass
    // was rejected.
    EXPECT_EQ(!err, c.valid) << c.schema << (err ? ": " + err.Message() : "");
  }
}

}  // namespace
}  // namespace norq::openapi3::jsonschema
