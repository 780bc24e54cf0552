/*
 * Checks which schemas Schema::Validate accepts and the errors it gives for the rest. Most cases
 * go through ValidateSchema, which turns JSON text and options into a message, empty for a valid
 * schema. Cyclic and unresolved graphs are built by hand. The fixture switches a global flag for
 * the length of each test, so that messages leave out the schema details and can be compared
 * whole.
 */
#include <gtest/gtest.h>

#include "openapi3/schema.h"
#include "openapi3/schema_error.h"

namespace norq::openapi3 {
namespace {

// Failures to read the JSON get the prefix "decode: ", so a malformed test case cannot pass for a
// validation error.
std::string ValidateSchema(const std::string& json, const ValidationOptionList& opts = {}) {
  Schema s;
  base::Error err = s.UnmarshalJSON(json);
  if (err) return "decode: " + err.Message();
  err = s.Validate(base::Background(), opts);
  return err ? err.Message() : "";
}

// Turns a pointer to a boolean member into an option that sets it. The pointer is captured by
// value, so the option can outlive this call.
ValidationOption Set(bool ValidationOptions::*field) {
  return [field](ValidationOptions& o) { o.*field = true; };
}

// The flag is global and would affect other tests in the same process, so TearDown puts it back to
// false even when a test stops at a failed ASSERT.
class SchemaValidateTest : public ::testing::Test {
 protected:
  void SetUp() override { SchemaErrorDetailsDisabled = true; }
  void TearDown() override { SchemaErrorDetailsDisabled = false; }
};

TEST_F(SchemaValidateTest, Rules) {
  const ValidationOption formats = Set(&ValidationOptions::schemaFormatValidationEnabled);
  const ValidationOption json2020 = EnableJSONSchema2020Validation();
  struct Case {
    std::string json;
    ValidationOptionList opts;
    std::string want;
  };
  // Several cases pin an order or a gap on purpose. The "int32" case fails because "string" is
  // checked first, and "a" is reported before "b" although the text lists "b" first. The pattern
  // "[" passes without a type because patterns are checked only for strings.
  for (const Case& c : std::vector<Case>{
           {R"({"type":"string"})", {}, ""},
           {R"({"readOnly":true,"writeOnly":true})",
            {},
            "a property MUST NOT be marked as both readOnly and writeOnly being true"},
           {R"({"type":"array"})",
            {},
            "when schema type is 'array', schema 'items' must be non-null"},
           {R"({"type":"null"})", {}, "unsupported 'type' value \"null\""},
           {R"({"type":"null"})", {json2020}, ""},
           {R"({"type":"text"})", {}, "unsupported 'type' value \"text\""},
           {R"({"type":"string","format":"uuid"})", {formats}, ""},
           {R"({"type":"string","format":"color"})", {}, ""},
           {R"({"type":"string","format":"color"})",
            {formats},
            "unsupported 'format' value \"color\""},
           {R"({"type":["string","integer"],"format":"int32"})",
            {formats},
            "unsupported 'format' value \"int32\""},
           {R"({"type":"number","format":"double"})", {formats}, ""},
           {R"({"type":"string","pattern":"["})",
            {Set(&ValidationOptions::schemaPatternValidationDisabled)},
            ""},
           {R"({"pattern":"["})", {}, ""},
           {R"({"additionalProperties":{"type":"x"}})", {}, "unsupported 'type' value \"x\""},
           {R"({"properties":{"b":{"type":"y"},"a":{"type":"x"}}})",
            {},
            "unsupported 'type' value \"x\""},
           {R"({"items":{"type":"x"}})", {}, "unsupported 'type' value \"x\""},
           {R"({"allOf":[{"type":"x"}]})", {}, "unsupported 'type' value \"x\""},
           {R"({"externalDocs":{}})", {}, "invalid external docs: url is required"},
           {R"({"type":"string","default":1})", {}, "invalid default: value must be a string"},
           {R"({"type":"string","default":1})",
            {Set(&ValidationOptions::schemaDefaultsValidationDisabled)},
            ""},
           {R"({"type":"string","nullable":true,"default":null})", {}, ""},
           {R"({"type":"integer","example":"x"})", {}, "invalid example: value must be an integer"},
           {R"({"type":"integer","example":"x"})",
            {Set(&ValidationOptions::examplesValidationDisabled)},
            ""},
           {R"({"type":"string","x-ok":1,"bad":2})", {}, "extra sibling fields: [bad]"},
       }) {
    EXPECT_EQ(ValidateSchema(c.json, c.opts), c.want) << c.json;
  }
}

// Works on the error object, since ValidateSchema returns only text. The explanation about the
// pattern is in Reason, while the message of the whole error is that of its Origin.
TEST_F(SchemaValidateTest, PatternFailureIsASchemaError) {
  Schema s;
  ASSERT_FALSE(s.UnmarshalJSON(R"({"type":"string","pattern":"["})"));
  base::Error err = s.Validate(base::Background());
  const SchemaError* se = AsSchemaError(err);
  // Has to be an ASSERT, as the lines below dereference the pointer.
  ASSERT_NE(se, nullptr);
  EXPECT_EQ(se->SchemaField, "pattern");
  EXPECT_EQ(se->Reason, "cannot compile pattern \"[\": " + se->Origin.Message());
  EXPECT_EQ(err.Message(), se->Origin.Message());
}

TEST_F(SchemaValidateTest, DefaultOnThe2020Path) {
  // const only takes effect on that path.
  const std::string json = R"({"const":"a","default":"b"})";
  // const is ignored on the default path, so "b" passes. With the option it must equal "a" and
  // fails; only the presence of an error is checked, not its wording.
  EXPECT_EQ(ValidateSchema(json), "");
  EXPECT_NE(ValidateSchema(json, {EnableJSONSchema2020Validation()}), "");
}

// The first schema reaches itself through both a property and oneOf, and validation must end
// without an error.
TEST_F(SchemaValidateTest, CyclesAndUnresolvedReferences) {
  auto s = reflect::Ptr<Schema>::Make();
  s->Type = reflect::Ptr<Types>::Make(Types{"object"});
  s->Properties["self"] = Schema::NewRef(s);
  s->OneOf.push_back(Schema::NewRef(s));
  EXPECT_FALSE(s->Validate(base::Background()));
  // The schema owns references to itself, so these links must be cut for it to be freed.
  s->Properties.clear();
  s->OneOf.clear();

  auto broken = reflect::Ptr<Schema>::Make();
  // The type is invalid too, but not is visited before the type names, so the unresolved reference
  // is the error expected.
  broken->Type = reflect::Ptr<Types>::Make(Types{"bogus"});
  broken->Not = reflect::Ptr<SchemaRef>::Make();
  broken->Not->Ref = "#/components/schemas/Missing";
  EXPECT_EQ(broken->Validate(base::Background()).Message(),
            "found unresolved ref: \"#/components/schemas/Missing\"");
}

// A recursive default check ends: the schema reaches itself through allOf.
TEST_F(SchemaValidateTest, DefaultOfASelfReferencingSchema) {
  auto s = reflect::Ptr<Schema>::Make();
  s->AllOf.push_back(Schema::NewRef(s));
  s->Type = reflect::Ptr<Types>::Make(Types{"string"});
  // The value does fit the type. The error comes from allOf, which leads back to the same schema
  // for the same value.
  s->Default = reflect::Dynamic::Of(std::string("x"));
  base::Error err = s->Validate(base::Background());
  ASSERT_TRUE(err);
  // rfind with position 0 tests whether the message starts with this prefix; the rest of the text
  // is left open.
  EXPECT_EQ(err.Message().rfind("invalid default: ", 0), 0u) << err.Message();
  s->AllOf.clear();
}

}  // namespace
}  // namespace norq::openapi3
