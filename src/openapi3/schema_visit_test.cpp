#include "openapi3/schema_visit.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/gofmt.h"
#include "encoding/json/decode.h"
#include "openapi3/schema.h"
#include "openapi3/schema_error.h"

namespace norq::openapi3 {
namespace {

using reflect::Dynamic;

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
  void SetUp() override { SchemaErrorDetailsDisabled = true; }
  void TearDown() override { SchemaErrorDetailsDisabled = false; }

  static std::string Visit(const std::string& schema, const std::string& value,
                           const SchemaValidationOptionList& opts = {}) {
    base::Error err = ParseSchema(schema)->VisitJSON(ParseValue(value), opts);
    return err ? err.Message() : "";
  }
};

TEST_F(VisitTest, Messages) {
  struct Case {
    std::string schema, value, want;
  };
  for (const Case& c : std::vector<Case>{
           {R"({})", "1", ""},
           {R"({})", "null", "Value is not nullable"},
           {R"({"nullable":true})", "null", ""},
           {R"({"const":5,"prefixItems":[{"type":"string"}]})", "[1]", ""},
           {R"({"type":["string","null"]})", "null", ""},
           {R"({"oneOf":[{"nullable":true},{"type":"string"}]})", "null", ""},
           {R"({"type":"string"})", "1", "value must be a string"},
           {R"({"type":"array","items":{}})", "1", "value must be an array"},
           {R"({"type":["string","null"]})", "1", "value must be one of string, null"},
           {R"({"type":"integer"})", "1.0", ""},
           {R"({"type":"integer"})", "1.5", "value must be an integer"},
           {R"({"type":["integer","number"]})", "1.5", ""},
           {R"({"multipleOf":0.01})", "0.1", ""},
           {R"({"multipleOf":0.01})", "1.23", ""},
           {R"({"multipleOf":0.01})", "1.234", "number must be a multiple of 0.01"},
           {R"({"multipleOf":0})", "0", "number must be a multiple of 0"},
           {R"({"multipleOf":1e-7})", "0.0000003", ""},
           {R"({"multipleOf":1e-30})", "3e-10", ""},
           {R"({"multipleOf":3})", "1e300", "number must be a multiple of 3"},
           {R"({"multipleOf":0.1})", "-0.3", ""},
           {R"({"multipleOf":0.7})", "2.1000000001", "number must be a multiple of 0.7"},
           {R"({"minimum":1000000})", "5", "number must be at least 1e+06"},
           {R"({"maximum":0.00001})", "1", "number must be at most 1e-05"},
           {R"({"minimum":2,"exclusiveMinimum":true})", "2", "number must be more than 2"},
           {R"({"maximum":2,"exclusiveMaximum":true})", "2", "number must be less than 2"},
           {R"({"exclusiveMinimum":2.5})", "2.5", "number must be more than 2.5"},
           {R"({"exclusiveMaximum":2.5})", "3", "number must be less than 2.5"},
           {R"({"type":"integer","format":"int32"})", "2147483648",
            "integer doesn't match the format \"int32\": value should be between -2147483648 "
            "and 2147483647"},
           {R"({"format":"int32"})", "2147483648", ""},
           {R"({"type":["integer","number"],"format":"int32"})", "2147483648", ""},
           {R"({"type":"string","format":"uuid"})", R"("not-a-uuid")", ""},
           {R"({"type":"string","format":"date"})", R"("2024-1-01")",
            "string doesn't match the format \"date\": string doesn't match pattern "
            "\"^[0-9]{4}-(0[1-9]|10|11|12)-(0[1-9]|[12][0-9]|3[01])$\""},
           {R"({"minLength":5})", R"("ééééé")", ""},
           {R"({"minLength":6})", R"("ééééé")", "minimum string length is 6"},
           {R"({"maxLength":1})", R"("ab")", "maximum string length is 1"},
           {R"({"pattern":"^a+$"})", R"("b")",
            "string doesn't match the regular expression \"^a+$\""},
           {R"({"minItems":2})", "[1]", "minimum number of items is 2"},
           {R"({"maxItems":0})", "[1]", "maximum number of items is 0"},
           {R"({"uniqueItems":true})", "[1,1.0]", "duplicate items found"},
           {R"({"uniqueItems":true})", R"([{"a":1,"b":2},{"b":2,"a":1}])", "duplicate items found"},
           {R"({"minProperties":1})", "{}", "there must be at least 1 properties"},
           {R"({"maxProperties":0})", R"({"a":1})", "there must be at most 0 properties"},
           {R"({"additionalProperties":false})", R"({"x":1})", "property \"x\" is unsupported"},
           {R"({"required":["a"]})", R"({"a":null})", ""},
           {R"({"properties":{"pet":{"required":["name"]}}})", R"({"pet":{}})",
            "Error at \"/pet/name\": property \"name\" is missing"},
           {R"({"properties":{"a/~b":{"type":"string"}}})", R"({"a/~b":1})",
            "Error at \"/a/~b\": value must be a string"},
           {R"({"enum":["a",1]})", R"("b")", R"(value is not one of the allowed values ["a",1])"},
           {R"({"not":{"type":"string"}})", R"("x")", "Doesn't match schema \"not\""},
           {R"({"anyOf":[{"type":"string"},{"type":"boolean"}]})", "1",
            "doesn't match any schema from \"anyOf\""},
           {R"({"allOf":[{"type":"string"},{"minimum":5}]})", "1",
            "doesn't match schema due to: value must be a string And number must be at least 5"},
           {R"({"oneOf":[{"minimum":1},{"maximum":5}]})", "3",
            "input matches more than one oneOf schemas"},
           {R"({"properties":{"a":{"oneOf":[{"type":"string"},{"type":"boolean"}]}}})",
            R"({"a":1})",
            "Error at \"/a\": doesn't match schema due to: value must be a string Or value must "
            "be a boolean"},
           {R"({"oneOf":[{"type":"string"}],"discriminator":{"propertyName":"kind"}})", "{}",
            "input does not contain the discriminator property \"kind\""},
           {R"({"oneOf":[{"type":"object"}],"discriminator":{"propertyName":"kind"}})",
            R"({"kind":1})", "value of discriminator property \"kind\" is not a string"},
           {R"({"oneOf":[{"type":"object"}],"discriminator":{"propertyName":"kind",
              "mapping":{"cat":"#/c"}}})",
            R"({"kind":"dog"})", "discriminator property \"kind\" has invalid value"},
       }) {
    EXPECT_EQ(Visit(c.schema, c.value), c.want) << c.schema << " with " << c.value;
  }
}

TEST_F(VisitTest, ReasonsAndOrigins) {
  base::Error err =
      ParseSchema(R"({"type":"integer","format":"int32"})")->VisitJSON(ParseValue("2147483648"));
  const SchemaError* se = AsSchemaError(err);
  ASSERT_NE(se, nullptr);
  EXPECT_EQ(se->SchemaField, "format");
  EXPECT_EQ(se->Reason,
            "integer doesn't match the format \"int32\" (value should be between -2147483648 and "
            "2147483647)");

  err = ParseSchema(R"({"oneOf":[{"minimum":1},{"maximum":5},{"minimum":4}]})")
            ->VisitJSON(ParseValue("3"));
  se = AsSchemaError(err);
  ASSERT_NE(se, nullptr);
  EXPECT_EQ(se->Reason,
            "value matches more than one schema from \"oneOf\" (matches schemas at indices [0 "
            "1])");
  EXPECT_TRUE(base::Is(err, ErrOneOfConflict));

  // The discriminator records carry the entry's value, never the
  // customiser.
  SchemaValidationOption customise = [](schemaValidationSettings& st) {
    st.customizeMessageError = [](const SchemaError&) { return std::string("custom"); };
  };
  err = ParseSchema(R"({"oneOf":[{"type":"object"}],"discriminator":{"propertyName":"k"}})")
            ->VisitJSON(ParseValue(R"({"k":2})"), {customise});
  EXPECT_EQ(err.Message(), "value of discriminator property \"k\" is not a string");
  EXPECT_EQ(Visit(R"({"type":"string"})", "1", {customise}), "custom");
}

TEST_F(VisitTest, ValueKinds) {
  auto one = ParseSchema(R"({"enum":[1]})");
  EXPECT_FALSE(one->VisitJSON(Dynamic::Of(int64_t{1})));
  EXPECT_FALSE(one->VisitJSON(Dynamic::Of(reflect::Number("1"))));
  EXPECT_TRUE(one->VisitJSON(Dynamic::Of(reflect::GoInt{1})));
  EXPECT_EQ(one->VisitJSON(Dynamic::Of(reflect::Number("1x"))).Message(),
            "strconv.ParseFloat: parsing \"1x\": invalid syntax");

  auto any = ParseSchema(R"({"type":"number"})");
  EXPECT_EQ(any->VisitJSON(Dynamic::Of(std::nan(""))), ErrSchemaInputNaN);
  EXPECT_EQ(any->VisitJSON(Dynamic::Of(-HUGE_VAL)), ErrSchemaInputInf);
  EXPECT_FALSE(any->VisitJSON(Dynamic::Of(int32_t{7})));
  EXPECT_EQ(any->VisitJSON(Dynamic::Of(uint8_t{7})).Message(), "unhandled value of type uint8");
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
  base::Error err =
      ParseSchema(R"({"pattern":"^a$"})")->VisitJSON(ParseValue(R"("b")"), {FailFast()});
  ASSERT_NE(AsSchemaError(err), nullptr);
  EXPECT_EQ(AsSchemaError(err)->SchemaField, "pattern");
  EXPECT_FALSE(ParseSchema(R"({"type":"string"})")->IsMatching(ParseValue("1")));
  EXPECT_TRUE(ParseSchema(R"({"type":"string"})")->IsMatchingJSONString("x"));

  // Multi-errors: one flat list whose members carry one-element paths.
  err = ParseSchema(R"({"items":{"type":"string"}})")
            ->VisitJSON(ParseValue(R"([1,"a",2])"), {MultiErrors()});
  auto* multi = dynamic_cast<const MultiError*>(err.Impl());
  ASSERT_NE(multi, nullptr);
  ASSERT_EQ(multi->errors.size(), 2u);
  EXPECT_EQ(AsSchemaError(multi->errors[0])->JSONPointer(), std::vector<std::string>{"0"});
  EXPECT_EQ(AsSchemaError(multi->errors[1])->JSONPointer(), std::vector<std::string>{"2"});
  EXPECT_EQ(err.Message(),
            "Error at \"/0\": value must be a string | Error at \"/2\": value must be a string");
  EXPECT_EQ(Visit(R"({"type":"integer","minimum":5,"multipleOf":2})", "3.5", {MultiErrors()}),
            "value must be an integer | number must be at least 5 | number must be a multiple "
            "of 2");

  // Request and response passes.
  const std::string pet = R"({"required":["id","name"],"properties":{
      "id":{"readOnly":true},"secret":{"writeOnly":true},"name":{}}})";
  EXPECT_EQ(Visit(pet, R"({"id":1,"name":"x"})", {VisitAsRequest()}),
            "readOnly property \"id\" in request");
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
    st.defaultsSet = [&] { ++hooked; };
  };
  ASSERT_FALSE(s->VisitJSON(v, {VisitAsRequest(), defaults}));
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
      if (k != "not") {
        EXPECT_TRUE(err) << keyword;
      }
    }
    // A schema under properties consumes the value and may recur freely.
    auto tree = ParseSchema(R"({"type":"object"})");
    tree->Properties["child"] = Schema::NewRef(tree);
    EXPECT_FALSE(tree->VisitJSON(ParseValue(R"({"child":{"child":{}}})")));
    EXPECT_EQ(tree->VisitJSON(ParseValue(R"({"child":{"child":1}})")).Message(),
              "Error at \"/child/child\": value must be an object");
    tree->Properties.clear();
    s->Not.reset();
    s->OneOf.clear();
    s->AnyOf.clear();
    s->AllOf.clear();
  }
}

TEST_F(VisitTest, ExampleValuesUseTheContextsOptions) {
  auto s = ParseSchema(R"({"properties":{"id":{"readOnly":true,"type":"integer"}}})");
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
  auto ref = reflect::Ptr<SchemaRef>::Make();
  ref->Ref = "#/components/schemas/Name";
  ref->Value = ParseSchema(R"({"type":"string"})");
  s->Properties["name"] = ref;
  EXPECT_EQ(s->VisitJSON(ParseValue(R"({"name":1})"), on).Message(),
            "Error at \"/name\": value must be a string");
  EXPECT_EQ(s->VisitJSON(ParseValue(R"({"name":1})"), {EnableJSONSchema2020(), FailFast()}),
            errSchema);
  // Its errors name the place in the value.
  base::Error err = ParseSchema(R"({"properties":{"a":{"type":"string"}}})")
                        ->VisitJSON(ParseValue(R"({"a":1})"), on);
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("error at \"/a\": "), std::string::npos) << err.Message();
}

}  // namespace
}  // namespace norq::openapi3
