/*
 * Checks schema validation from JSON text to error: a schema and a value are parsed, VisitJSON
 * runs under some options, and the test compares the message, the SchemaError fields or a shared
 * error value. The fixture flips a global flag around its tests so that messages come without
 * dumps; the one test outside it relies on the flag being off again. The last tests switch to the
 * 2020-12 path, whose messages start with a lower-case "error at" where the visitor writes "Error
 * at".
 */
#include "openapi3/schema_visit.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/gofmt.h"
#include "encoding/json/decode.h"
#include "openapi3/schema.h"
#include "openapi3/schema_error.h"
#include "openapi3/testing_visit_cases_test.h"

namespace norq::openapi3 {
namespace {

using reflect::Dynamic;

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros need a void function; after a
// decode failure the test goes on with whatever the schema holds.
reflect::Ptr<Schema> ParseSchema(const std::string& json) {
  auto s = reflect::Ptr<Schema>::Make();
  base::Error err = s->UnmarshalJSON(json);
  EXPECT_FALSE(err) << json << ": " << err.Message();
  return s;
}

Dynamic ParseValue(const std::string& json) {
  Dynamic v;
  base::Error err = encoding::json::Unmarshal(json, &v);
  EXPECT_FALSE(err) << json << ": " << err.Message();
  return v;
}

// Texts without the schema and value dumps, which the dump test covers.
class VisitTest : public ::testing::Test {
 protected:
  // The flag is global, so TearDown has to restore it, or the dump test would depend on the order
  // in which tests run.
  void SetUp() override { SchemaErrorDetailsDisabled = true; }
  void TearDown() override { SchemaErrorDetailsDisabled = false; }

  // Folds success into an empty string, so an expected "" means the value was accepted.
  static std::string Visit(const std::string& schema, const std::string& value,
                           const SchemaValidationOptionList& opts = {}) {
    base::Error err = ParseSchema(schema)->VisitJSON(ParseValue(value), opts);
    return err ? err.Message() : "";
  }
};

TEST_F(VisitTest, Messages) {
  for (const testing::VisitCase& c : testing::VisitCases()) {
    EXPECT_EQ(Visit(c.schema, c.value), c.want) << c.schema << " with " << c.value;
  }
}

TEST_F(VisitTest, ReasonsAndOrigins) {
  // 2147483648 is one above the int32 maximum. Reason puts the range in parentheses, while the
  // message of such an error, taken from Origin, puts it after a colon.
  base::Error err =
      ParseSchema(R"({"type":"integer","format":"int32"})")->VisitJSON(ParseValue("2147483648"));
  const SchemaError* se = AsSchemaError(err);
  ASSERT_NE(se, nullptr);
  EXPECT_EQ(se->SchemaField, "format");
  EXPECT_EQ(se->Reason,
            "integer doesn't match the format \"int32\" (value should be between -2147483648 and "
            "2147483647)");

  // 3 satisfies minimum 1 (index 0) and maximum 5 (index 1) but not minimum 4 (index 2), hence the
  // indices [0 1].
  err = ParseSchema(R"({"oneOf":[{"minimum":1},{"maximum":5},{"minimum":4}]})")
            ->VisitJSON(ParseValue("3"));
  se = AsSchemaError(err);
  ASSERT_NE(se, nullptr);
  EXPECT_EQ(se->Reason,
            "value matches more than one schema from \"oneOf\" (matches schemas at indices [0 "
            "1])");
  // The shared conflict error must stay reachable through the SchemaError, so that callers can
  // test for it without reading the text.
  EXPECT_TRUE(base::Is(err, ErrOneOfConflict));

  // The discriminator records carry the entry's value, never the
  // customiser.
  SchemaValidationOption customise = [](schemaValidationSettings& st) {
    st.customizeMessageError = [](const SchemaError&) { return std::string("custom"); };
  };
  // The value's k is the number 2, so the discriminator fails and keeps its own text although a
  // customiser is set; the plain type error below does become "custom".
  err = ParseSchema(R"({"oneOf":[{"type":"object"}],"discriminator":{"propertyName":"k"}})")
            ->VisitJSON(ParseValue(R"({"k":2})"), {customise});
  EXPECT_EQ(err.Message(), "value of discriminator property \"k\" is not a string");
  EXPECT_EQ(Visit(R"({"type":"string"})", "1", {customise}), "custom");
}

TEST_F(VisitTest, ValueKinds) {
  auto one = ParseSchema(R"({"enum":[1]})");
  // These values are built directly because the Go kind matters, not just the number: int64 1 and
  // Number "1" equal the enum's 1, while GoInt 1 is refused.
  EXPECT_FALSE(one->VisitJSON(Dynamic::Of(int64_t{1})));
  EXPECT_FALSE(one->VisitJSON(Dynamic::Of(reflect::Number("1"))));
  EXPECT_TRUE(one->VisitJSON(Dynamic::Of(reflect::GoInt{1})));
  // A Number whose text does not parse gives the parse error itself, not an enum mismatch.
  EXPECT_EQ(one->VisitJSON(Dynamic::Of(reflect::Number("1x"))).Message(),
            "strconv.ParseFloat: parsing \"1x\": invalid syntax");

  auto any = ParseSchema(R"({"type":"number"})");
  // NaN and infinity end in shared errors compared by identity, even under type "number";
  // -HUGE_VAL covers the negative sign.
  EXPECT_EQ(any->VisitJSON(Dynamic::Of(std::nan(""))), ErrSchemaInputNaN);
  EXPECT_EQ(any->VisitJSON(Dynamic::Of(-HUGE_VAL)), ErrSchemaInputInf);
  EXPECT_FALSE(any->VisitJSON(Dynamic::Of(int32_t{7})));
  // An int32 passes as a number, but a uint8 is reported as an unhandled kind instead of being
  // converted.
  EXPECT_EQ(any->VisitJSON(Dynamic::Of(uint8_t{7})).Message(), "unhandled value of type uint8");
  // Typed slices and maps are walked like decoded arrays and objects, and their elements are
  // checked by the subschemas.
  EXPECT_FALSE(ParseSchema(R"({"items":{"type":"string"}})")
                   ->VisitJSON(Dynamic::Of(reflect::Slice<std::string>{"a", "b"})));
  EXPECT_EQ(ParseSchema(R"({"properties":{"a":{"type":"string"}}})")
                ->VisitJSON(Dynamic::Of(reflect::Map<std::string, int64_t>{{"a", 1}}))
                .Message(),
            "Error at \"/a\": value must be a string");
}

TEST_F(VisitTest, Modes) {
  // Fail-fast answers the shared error, except for pattern and format.
  EXPECT_EQ(ParseSchema(R"({"type":"string"})")->VisitJSON(ParseValue("1"), {FailFast()}),
            errSchema);
  // A pattern mismatch still yields a full SchemaError under FailFast, so its field can be read.
  base::Error err =
      ParseSchema(R"({"pattern":"^a$"})")->VisitJSON(ParseValue(R"("b")"), {FailFast()});
  ASSERT_NE(AsSchemaError(err), nullptr);
  EXPECT_EQ(AsSchemaError(err)->SchemaField, "pattern");
  EXPECT_FALSE(ParseSchema(R"({"type":"string"})")->IsMatching(ParseValue("1")));
  EXPECT_TRUE(ParseSchema(R"({"type":"string"})")->IsMatchingJSONString("x"));

  // Multi-errors: one flat list whose members carry one-element paths.
  err = ParseSchema(R"({"items":{"type":"string"}})")
            ->VisitJSON(ParseValue(R"([1,"a",2])"), {MultiErrors()});
  // The list is reached through the concrete error type; the ASSERTs guard the dereference and the
  // indexing that follow.
  auto* multi = dynamic_cast<const MultiError*>(err.Impl());
  ASSERT_NE(multi, nullptr);
  ASSERT_EQ(multi->errors.size(), 2u);
  EXPECT_EQ(AsSchemaError(multi->errors[0])->JSONPointer(), std::vector<std::string>{"0"});
  EXPECT_EQ(AsSchemaError(multi->errors[1])->JSONPointer(), std::vector<std::string>{"2"});
  EXPECT_EQ(err.Message(),
            "Error at \"/0\": value must be a string | Error at \"/2\": value must be a string");
  // A failed type check does not stop the numeric ones here: 3.5 is no integer, lies below 5 and
  // is 1.75 times 2, so three errors come in that order.
  EXPECT_EQ(Visit(R"({"type":"integer","minimum":5,"multipleOf":2})", "3.5", {MultiErrors()}),
            "value must be an integer | number must be at least 5 | number must be a multiple "
            "of 2");

  // Request and response passes.
  const std::string pet = R"({"required":["id","name"],"properties":{
      "id":{"readOnly":true},"secret":{"writeOnly":true},"name":{}}})";
  EXPECT_EQ(Visit(pet, R"({"id":1,"name":"x"})", {VisitAsRequest()}),
            "readOnly property \"id\" in request");
  // The required "id" may be absent from a request because it is readOnly; the response pass below
  // still demands it.
  EXPECT_EQ(Visit(pet, R"({"name":"x"})", {VisitAsRequest()}), "");
  EXPECT_EQ(Visit(pet, R"({"id":1,"name":"x","secret":"s"})", {VisitAsResponse()}),
            "writeOnly property \"secret\" in response");
  EXPECT_EQ(Visit(pet, R"({"name":"x"})", {VisitAsResponse()}),
            "Error at \"/id\": property \"id\" is missing");
}

TEST_F(VisitTest, DefaultsReachTheCallersObject) {
  auto s = ParseSchema(R"({"properties":{"a":{"default":7},"b":{"default":"x","readOnly":true}}})");
  Dynamic v = ParseValue(R"({"c":1})");
  int hooked = 0;
  SchemaValidationOption defaults = [&](schemaValidationSettings& st) {
    // The hook is the only setting about defaults given here; it counts its calls through the
    // captured reference.
    st.defaultsSet = [&] { ++hooked; };
  };
  ASSERT_FALSE(s->VisitJSON(v, {VisitAsRequest(), defaults}));
  // Reads v itself after the call: "a" was absent and now holds 7, while "b" stays out because a
  // readOnly property gets no default in a request. One default filled means one hook call.
  const auto& o = *v.As<Dynamic::Object>();
  ASSERT_TRUE(o.contains("a"));
  EXPECT_EQ(*o.find("a")->second.As<double>(), 7);
  EXPECT_FALSE(o.contains("b"));
  EXPECT_EQ(hooked, 1);
}

// A schema reaching itself through a combinator without consuming the
// value ends in an error instead of recursing on.
TEST_F(VisitTest, SelfReferenceThroughCombinators) {
  for (const char* keyword : {"not", "oneOf", "anyOf", "allOf"}) {
    auto s = reflect::Ptr<Schema>::Make();
    // The value {} passes the type check, so the visit gets as far as the combinator that leads
    // back to s.
    s->Type = reflect::Ptr<Types>::Make(Types{"object"});
    auto self = Schema::NewRef(s);
    std::string k = keyword;
    if (k == "not") s->Not = self;
    if (k == "oneOf") s->OneOf.push_back(self);
    if (k == "anyOf") s->AnyOf.push_back(self);
    if (k == "allOf") s->AllOf.push_back(self);
    for (const auto& opts : std::vector<SchemaValidationOptionList>{
             {}, {FailFast()}, {MultiErrors(), VisitAsRequest()}}) {
      base::Error err = s->VisitJSON(ParseValue("{}"), opts);
      // With "not", an error from the inner visit can count as the mismatch that "not" wants, so
      // only the return of the call is tested.
      if (k != "not") {
        EXPECT_TRUE(err) << keyword;
      }
    }
    // A schema under properties consumes the value and may recur freely.
    auto tree = ParseSchema(R"({"type":"object"})");
    // Each step down takes one level off the value, so the recursion ends with the value's depth,
    // however often the schema repeats.
    tree->Properties["child"] = Schema::NewRef(tree);
    EXPECT_FALSE(tree->VisitJSON(ParseValue(R"({"child":{"child":{}}})")));
    EXPECT_EQ(tree->VisitJSON(ParseValue(R"({"child":{"child":1}})")).Message(),
              "Error at \"/child/child\": value must be an object");
    // Cuts the links from tree and s back to themselves; with counted ownership, such cycles would
    // keep both alive after the handles are gone.
    tree->Properties.clear();
    s->Not.reset();
    s->OneOf.clear();
    s->AnyOf.clear();
    s->AllOf.clear();
  }
}

TEST_F(VisitTest, ExampleValuesUseTheContextsOptions) {
  auto s = ParseSchema(R"({"properties":{"id":{"readOnly":true,"type":"integer"}}})");
  // The option travels in the context, since validateExampleValue takes no option list. Under the
  // plain background context below, the same readOnly value passes, yet its type is still checked.
  base::Context req = WithValidationOptions(
      base::Background(), {[](ValidationOptions& o) { o.examplesValidationAsReq = true; }});
  EXPECT_EQ(validateExampleValue(req, ParseValue(R"({"id":1})"), *s).Message(),
            "readOnly property \"id\" in request");
  EXPECT_FALSE(validateExampleValue(base::Background(), ParseValue(R"({"id":1})"), *s));
  EXPECT_EQ(validateExampleValue(base::Background(), ParseValue(R"({"id":"x"})"), *s).Message(),
            "Error at \"/id\": value must be an integer");
}

TEST(VisitDumpTest, SchemaAndValueFollowTheMessage) {
  auto s = ParseSchema(R"({"not":{"type":"string"}})");
  EXPECT_EQ(s->VisitJSON(ParseValue(R"("<a&b>")")).Message(),
            "Doesn't match schema \"not\"\nSchema:\n  {\n    \"not\": {\n      \"type\": "
            "\"string\"\n    }\n  }\n\nValue:\n  \"\\u003ca\\u0026b\\u003e\"\n");
  // A message taken from Origin has no dumps.
  EXPECT_EQ(ParseSchema(R"({"type":"integer","format":"int32"})")
                ->VisitJSON(ParseValue("-2147483649"))
                .Message(),
            "integer doesn't match the format \"int32\": value should be between -2147483648 "
            "and 2147483647");
}

TEST_F(VisitTest, JSONSchema2020Path) {
  const SchemaValidationOptionList on = {EnableJSONSchema2020()};
  struct Case {
    std::string schema, value;
    bool ok;
  };
  // nullable admits null beside a single type but not beside a list of two. A property that
  // happens to be called "example" is kept as a property, "format" is not enforced, and a boolean
  // exclusiveMinimum makes the bound strict: 2 fails, 2.5 passes.
  for (const Case& c : std::vector<Case>{
           {R"({"type":"string","nullable":true})", "null", true},
           {R"({"type":["string","integer"],"nullable":true})", "null", false},
           {R"({"properties":{"example":{"type":"string"}}})", R"({"example":1})", false},
           {R"({"const":5})", "6", false},
           {R"({"prefixItems":[{"type":"string"}]})", "[1]", false},
           {R"({"type":"string","format":"date"})", R"("not a date")", true},
           {R"({"minimum":2,"exclusiveMinimum":true})", "2", false},
           {R"({"minimum":2,"exclusiveMinimum":true})", "2.5", true},
       }) {
    base::Error err = ParseSchema(c.schema)->VisitJSON(ParseValue(c.value), on);
    EXPECT_EQ(!err, c.ok) << c.schema << " with " << c.value << ": " << err.Message();
  }
  // A reference into the components cannot compile there: the visitor
  // answers, with the caller's settings.
  auto s = ParseSchema(R"({"type":"object"})");
  // Built by hand so that it has both the reference text, which the 2020-12 path cannot resolve,
  // and the Value that the visitor follows.
  auto ref = reflect::Ptr<SchemaRef>::Make();
  ref->Ref = "#/components/schemas/Name";
  ref->Value = ParseSchema(R"({"type":"string"})");
  s->Properties["name"] = ref;
  EXPECT_EQ(s->VisitJSON(ParseValue(R"({"name":1})"), on).Message(),
            "Error at \"/name\": value must be a string");
  // Getting the shared error shows that FailFast, passed next to the 2020-12 option, reaches the
  // fallback.
  EXPECT_EQ(s->VisitJSON(ParseValue(R"({"name":1})"), {EnableJSONSchema2020(), FailFast()}),
            errSchema);
  // Its errors name the place in the value.
  base::Error err = ParseSchema(R"({"properties":{"a":{"type":"string"}}})")
                        ->VisitJSON(ParseValue(R"({"a":1})"), on);
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("error at \"/a\": "), std::string::npos) << err.Message();
}

// Every place a 2020-12 message names, in order of appearance.
std::vector<std::string> ErrorPlaces(const std::string& message) {
  std::vector<std::string> places;
  const std::string open = "error at \"";
  // Each hit moves past the opening quote before the next search, so the loop advances. Without a
  // closing quote, substr clamps the count and takes the rest of the message.
  for (size_t at = message.find(open); at != std::string::npos; at = message.find(open, at)) {
    at += open.size();
    places.push_back(message.substr(at, message.find('"', at) - at));
  }
  return places;
}

// A failing anyOf nested in properties: the causes name the place in the
// value once, however deep it lies.
TEST_F(VisitTest, JSONSchema2020NestedPlaces) {
  // Both branches reject the boolean true used below, so the failure has nested causes, which
  // could repeat the path.
  const std::string any_of = R"({"anyOf":[{"type":"string"},{"type":"integer"}]})";
  struct Case {
    std::string schema, value, place;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"properties":{"a":)" + any_of + "}}", R"({"a":true})", "/a"},
           {R"({"properties":{"a":{"properties":{"b":)" + any_of + "}}}}", R"({"a":{"b":true}})",
            "/a/b"},
           {R"({"properties":{"a":{"properties":{"b":{"properties":{"c":)" + any_of + "}}}}}}",
            R"({"a":{"b":{"c":true}}})", "/a/b/c"},
       }) {
    base::Error err =
        ParseSchema(c.schema)->VisitJSON(ParseValue(c.value), {EnableJSONSchema2020()});
    ASSERT_TRUE(err) << c.schema;
    const std::vector<std::string> places = ErrorPlaces(err.Message());
    ASSERT_FALSE(places.empty()) << err.Message();
    // The last place must be the full path, and the others prefixes of it: for /a/b, "/a" passes
    // while a doubled "/a/b/a/b" fails.
    EXPECT_EQ(places.back(), c.place) << err.Message();
    for (const std::string& place : places) {
      EXPECT_TRUE(c.place.starts_with(place)) << place << " in " << err.Message();
    }
  }
}

}  // namespace
}  // namespace norq::openapi3
