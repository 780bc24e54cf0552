/*
 * Checks how a Schema is read from JSON, written back, queried and built. The codec tests compare
 * whole output texts or error messages, so they pin key order and which values are dropped. The
 * query tests get most of their schemas through Parse, then call IsEmpty, PermitsNull and
 * JSONLookup on them. Tests that make a schema own itself through a reference must cut that link
 * before they end, or the schema would never be freed.
 */
#include "openapi3/schema.h"

#include <gtest/gtest.h>

namespace norq::openapi3 {
namespace {

// Each input is read and written again, and the output need not equal the input. Keys come out in
// sorted order, and a minimum of 0 vanishes while a maximum of 0 stays: minLength and minItems
// cannot tell 0 from unset, but maxLength and maxItems are pointers and can.
TEST(SchemaCodecTest, RoundTrips) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"type":"string"})", R"({"type":"string"})"},
           {R"({"type":["string","null"]})", R"({"type":["string","null"]})"},
           {R"({"type":[]})", R"({"type":null})"},
           {R"({"exclusiveMinimum":true})", R"({"exclusiveMinimum":true})"},
           {R"({"exclusiveMinimum":false,"exclusiveMaximum":"x"})", R"({})"},
           {R"({"exclusiveMaximum":5})", R"({"exclusiveMaximum":5})"},
           {R"({"minLength":0,"maxLength":0,"minItems":0,"maxItems":0})",
            R"({"maxItems":0,"maxLength":0})"},
           {R"({"default":null,"example":null,"const":null})", R"({})"},
           {R"({"additionalProperties":{}})", R"({"additionalProperties":{}})"},
           {R"({"additionalProperties":false})", R"({"additionalProperties":false})"},
           {R"({"additionalProperties":null})", R"({})"},
           {R"({"format":"date","example":"2024-05-01T00:00:00Z"})",
            R"({"example":"2024-05-01","format":"date"})"},
           {R"({"format":"date-time","example":"2024-05-01T00:00:00Z"})",
            R"({"example":"2024-05-01T00:00:00Z","format":"date-time"})"},
           {R"({"format":"date","example":5})", R"({"example":5,"format":"date"})"},
           {R"({"$schema":"s","if":{},"then":1,"__origin__":{"key":{"line":1}}})",
            R"({"$schema":"s","if":{},"then":1})"},
           {R"({"items":{"$ref":"#/a","x-b":1,"description":"d"}})", R"({"items":{"$ref":"#/a"}})"},
       }) {
    Schema s;
    base::Error err = s.UnmarshalJSON(c.in);
    // An Error converts to true when it holds a failure, so success is asserted with ASSERT_FALSE.
    // An assertion failure here ends the whole test, and the cases after it do not run.
    ASSERT_FALSE(err) << c.in << ": " << err.Message();
    std::string out;
    ASSERT_FALSE(s.MarshalJSON(&out));
    EXPECT_EQ(out, c.out) << c.in;
  }
}

// The complete message is compared, so a change to its wording or to the named field breaks these
// cases.
TEST(SchemaCodecTest, ReadErrors) {
  struct Case {
    std::string in, err;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"minLength":-1})",
            "json: cannot unmarshal number -1 into Schema.minLength of type uint64"},
           {R"({"additionalProperties":1})",
            "cannot unmarshal additionalProperties: value must be either a schema object or a "
            "boolean"},
           {R"({"type":5})", "json: cannot unmarshal number into Schema.type of type string"},
       }) {
    Schema s;
    base::Error err = s.UnmarshalJSON(c.in);
    ASSERT_TRUE(err) << c.in;
    EXPECT_EQ(err.Message(), c.err) << c.in;
  }
}

// Both fields share one JSON keyword, so only one can be written. The number is expected to win,
// the same precedence JSONLookup uses.
TEST(SchemaCodecTest, BothExclusiveFormsWriteTheNumber) {
  Schema s;
  s.ExclusiveMinBool = reflect::Ptr<bool>::Make(true);
  s.ExclusiveMin = reflect::Ptr<double>::Make(3);
  std::string out;
  ASSERT_FALSE(s.MarshalJSON(&out));
  EXPECT_EQ(out, R"({"exclusiveMinimum":3})");
}

// Is asks for exactly that one type, so it fails on a list of two where Includes succeeds. An
// absent type permits every type, while an empty list permits none.
TEST(SchemaCodecTest, TypesQueries) {
  Schema s;
  ASSERT_FALSE(s.UnmarshalJSON(R"({"type":["string","null"]})"));
  EXPECT_FALSE(s.Type->Is("string"));
  EXPECT_TRUE(s.Type->Includes("string"));
  EXPECT_TRUE(s.Type->IncludesNull());
  EXPECT_TRUE(s.Type->IsMultiple());
  Schema empty;
  ASSERT_FALSE(empty.UnmarshalJSON(R"({"type":[]})"));
  EXPECT_FALSE(TypesPermits(empty.Type, "string"));
  Schema none;
  EXPECT_TRUE(TypesPermits(none.Type, "string"));
  EXPECT_FALSE(TypesIncludes(none.Type, "null"));
}

// The reference has a Value but no Ref text, so the writer has to expand it in place, which would
// go on without end here. The test demands an error instead of a stack overflow.
TEST(SchemaCodecTest, CyclicInlineGraphFailsToWrite) {
  auto s = reflect::Ptr<Schema>::Make();
  auto ref = reflect::Ptr<SchemaRef>::Make();
  ref->Value = s;
  s->Not = ref;
  std::string out;
  base::Error err = s->MarshalJSON(&out);
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("exceeded max depth"), std::string::npos) << err.Message();
  s->Not.reset();  // breaks the ownership cycle
}

}  // namespace
}  // namespace norq::openapi3

namespace norq::openapi3 {
namespace {

// Uses EXPECT because the ASSERT macros return without a value and so cannot be used in a function
// that returns a Schema. After a failed read the caller still gets whatever was decoded.
Schema Parse(const std::string& text) {
  Schema s;
  base::Error err = s.UnmarshalJSON(text);
  EXPECT_FALSE(err) << text;
  return s;
}

// Annotations such as title and default do not count as constraints, nor does additionalProperties
// when true. A constraint inside a property or an allOf entry makes the outer schema non-empty.
TEST(SchemaQueryTest, IsEmptyAndPermitsNull) {
  struct Case {
    std::string schema;
    bool empty;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"title":"t","description":"d","default":1,"deprecated":true})", true},
           {R"({"additionalProperties":true})", true},
           {R"({"additionalProperties":false})", false},
           {R"({"type":[]})", false},
           {R"({"properties":{"a":{"format":"x"}}})", false},
           {R"({"properties":{"a":{}}})", true},
           {R"({"allOf":[{},{"minLength":1}]})", false},
       }) {
    EXPECT_EQ(Parse(c.schema).IsEmpty(), c.empty) << c.schema;
  }
  EXPECT_TRUE(Parse(R"({"nullable":true})").PermitsNull());
  EXPECT_TRUE(Parse(R"({"type":["null"]})").PermitsNull());
  EXPECT_FALSE(Parse("{}").PermitsNull());
}

// The property "self" leads back to its own schema, so the first call has to walk the cycle and
// stop. After WithMinLength(1) the schema's own constraint settles the answer before any walk.
TEST(SchemaQueryTest, IsEmptyTerminatesOnCycles) {
  auto s = reflect::Ptr<Schema>::Make();
  auto back = reflect::Ptr<SchemaRef>::Make();
  back->Value = s;
  s->Properties["self"] = back;
  EXPECT_TRUE(s->IsEmpty());
  s->WithMinLength(1);
  EXPECT_FALSE(s->IsEmpty());
  s->Properties.clear();  // breaks the ownership cycle
}

TEST(SchemaQueryTest, JSONLookup) {
  Schema s = Parse(R"({"minimum":1,"not":{"$ref":"#/n"},"x-a":"v","allOf":[{},{"$ref":"#/r"}]})");
  reflect::Dynamic v;
  ASSERT_FALSE(s.JSONLookup("minimum", &v));
  EXPECT_EQ(**v.As<reflect::Ptr<double>>(), 1);
  ASSERT_FALSE(s.JSONLookup("exclusiveMaximum", &v));
  // The first operand checks that the held type is a boolean pointer, the second that this pointer
  // is null. An unset exclusiveMaximum is thus found, but empty.
  EXPECT_TRUE(v.As<reflect::Ptr<bool>>() && !*v.As<reflect::Ptr<bool>>());
  ASSERT_FALSE(s.JSONLookup("not", &v));
  // A reference with a Ref text yields the reference itself, not the schema it points to.
  EXPECT_EQ(v.As<Ref>()->Ref, "#/n");
  ASSERT_FALSE(s.JSONLookup("x-a", &v));
  EXPECT_EQ(*v.As<std::string>(), "v");
  // const is not in the lookup table and items is unset, so both fall through to the extensions
  // and fail there.
  EXPECT_TRUE(s.JSONLookup("const", &v));
  EXPECT_TRUE(s.JSONLookup("items", &v));
  ASSERT_FALSE(s.AllOf.JSONLookup("1", &v));
  EXPECT_EQ(v.As<Ref>()->Ref, "#/r");
  // allOf has two entries, so 2 is the first index past the end.
  base::Error err = s.AllOf.JSONLookup("2", &v);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "index out of range: 2");
  EXPECT_TRUE(s.AllOf.JSONLookup("-1", &v));
}

// The cases follow (8n + 5) / 6 in whole numbers: 29/6 = 4, 13/6 = 2 and 5/6 = 0.
// WithLengthDecodedBase64 must set both bounds to the same value.
TEST(SchemaQueryTest, Builders) {
  struct Case {
    int64_t n;
    uint64_t want;
  };
  for (const Case& c : std::vector<Case>{{3, 4}, {1, 2}, {0, 0}}) {
    Schema s;
    s.WithLengthDecodedBase64(c.n);
    EXPECT_EQ(s.MinLength, c.want);
    EXPECT_EQ(*s.MaxLength, c.want);
  }
  Schema s;
  // The null schema clears additionalProperties, so the output below holds maxLength alone.
  s.WithMaxLengthDecodedBase64(3).WithAdditionalProperties(nullptr);
  EXPECT_EQ(s.MinLength, 0u);
  EXPECT_EQ(*s.MaxLength, 4u);
  std::string out;
  ASSERT_FALSE(s.MarshalJSON(&out));
  EXPECT_EQ(out, R"({"maxLength":4})");
  s.WithoutAdditionalProperties().WithProperty("a", reflect::Ptr<Schema>::Make());
  // Replaces the empty "a" set just before; otherwise the output would show it as {}.
  s.WithProperty("a", reflect::Ptr<Schema>::Make(Schema().WithFormat("f")));
  ASSERT_FALSE(s.MarshalJSON(&out));
  EXPECT_EQ(out,
            R"({"additionalProperties":false,"maxLength":4,"properties":{"a":{"format":"f"}}})");
}

}  // namespace
}  // namespace norq::openapi3
