#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "openapi3/info.h"
#include "openapi3/object_codec.h"
#include "openapi3/paths.h"
#include "openapi3/schema.h"
#include "openapi3/server.h"

namespace norq::openapi3 {
namespace {

std::string JSONOf(const Info& v) {
  std::string out;
  EXPECT_FALSE(v.MarshalJSON(&out));
  return out;
}

TEST(ObjectCodecTest, ExtensionsOriginAndKeyOrder) {
  Info info;
  ASSERT_FALSE(
      info.UnmarshalJSON(R"({"version":"1","x-rate":1,"foo":"a","X-Rate":2,"title":"T <&>",)"
                         R"("__origin__":{"key":{"line":3,"column":4}}})"));
  EXPECT_EQ(info.Title, "T <&>");
  ASSERT_TRUE(info.Origin);
  EXPECT_EQ(info.Origin->Key->Line, 3);
  EXPECT_EQ(info.Extensions.size(), 3u);
  EXPECT_FALSE(info.Extensions.contains("__origin__"));
  EXPECT_EQ(JSONOf(info),
            R"({"X-Rate":2,"foo":"a","title":"T \u003c\u0026\u003e","version":"1","x-rate":1})");
}

TEST(ObjectCodecTest, CaseInsensitiveKeyFillsFieldAndStaysExtension) {
  Info info;
  ASSERT_FALSE(info.UnmarshalJSON(R"({"Title":"a","version":"1"})"));
  EXPECT_EQ(info.Title, "a");
  EXPECT_TRUE(info.Extensions.contains("Title"));
}

TEST(ObjectCodecTest, AlwaysWrittenAndNestedObjects) {
  Info info;
  info.License = reflect::Ptr<License>::Make();
  EXPECT_EQ(JSONOf(info), R"({"license":{"name":""},"title":"","version":""})");
}

TEST(ObjectCodecTest, ExtensionNumbersAndNull) {
  Info info;
  ASSERT_FALSE(info.UnmarshalJSON(R"({"x-n":12345678901234567890123,"x-z":null,"x-f":1.50})"));
  EXPECT_EQ(JSONOf(info),
            R"({"title":"","version":"","x-f":1.5,"x-n":1.2345678901234568e+22,"x-z":null})");
}

TEST(ObjectCodecTest, DecodeErrorNamesObjectAndKeepsContent) {
  Info info;
  info.Title = "kept";
  base::Error err = info.UnmarshalJSON(R"({"title":5})");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "json: cannot unmarshal number into Info.title of type string");
  EXPECT_EQ(info.Title, "kept");
  Server s;
  err = s.UnmarshalJSON(R"({"variables":{"a":{"enum":"x"}}})");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(),
            "json: cannot unmarshal string into ServerVariable.enum of type []string");
}

TEST(ObjectCodecTest, UnmarshalErrorRewrite) {
  struct Case {
    std::string in, want;
  };
  for (const Case& c : std::vector<Case>{
           {"no shadow here", "no shadow here"},
           {"Bis at start", "Bis at start"},
           {"ends with Bis", "ends with Bis"},
           {"json: cannot unmarshal x into Go struct field ABis.b of type CBis",
            "json: cannot unmarshal x into A.b of type C"},
       }) {
    EXPECT_EQ(internal::unmarshalError(base::New(c.in)).Message(), c.want) << c.in;
  }
}

// Name-keyed maps, path containers and additionalProperties read each
// entry as the JSON that writing its generic value gives. A compact text
// with sorted keys and shortest numbers already is that JSON and is read
// entry by entry from its own text; it must give what the spaced,
// unsorted form of the same value gives, errors included.
TEST(ObjectCodecTest, CompactAndSpacedFormsReadAlike) {
  struct Case {
    std::string compact, spaced;
  };
  auto read = [](const std::string& text, auto* v) {
    std::string out;
    base::Error err = v->UnmarshalJSON(text);
    if (err) return "error: " + err.Message();
    EXPECT_FALSE(v->MarshalJSON(&out));
    return out;
  };
  const std::vector<Case> schemas = {
      {R"({"properties":{"a":{"maxLength":2,"type":"string"}}})",
       R"({"properties": {"a": {"type": "string", "maxLength": 2.0}}})"},
      {R"({"properties":{"a":{"maxLength":-1}}})",
       R"({ "properties" : { "a" : { "maxLength" : -1 } } })"},
      {R"({"properties":{"a":{"properties":{"b":{"minLength":"1"}}}}})",
       R"({"properties": {"a": {"properties": {"b": {"minLength": "1"}}}}})"},
      {R"({"additionalProperties":{"properties":{"b":{"x-n":1e+21}}}})",
       R"({"additionalProperties": {"properties": {"b": {"x-n": 1E21}}}})"},
      {R"({"additionalProperties":{},"properties":{}})",
       R"({"properties": { }, "additionalProperties": { }})"},
  };
  for (const Case& c : schemas) {
    Schema compact, spaced;
    EXPECT_EQ(read(c.compact, &compact), read(c.spaced, &spaced)) << c.compact;
  }
  Schema two;
  ASSERT_FALSE(two.UnmarshalJSON(schemas[0].spaced));
  ASSERT_TRUE(two.Properties.contains("a") && two.Properties["a"]->Value->MaxLength);
  EXPECT_EQ(*two.Properties["a"]->Value->MaxLength, 2u);

  const std::vector<Case> paths = {
      {R"({"/p":{"get":{"responses":{"200":{"description":"d"}}}},"x-a":[1]})",
       R"({"x-a": [1.0], "/p": {"get": {"responses": {"200": {"description": "d"}}}}})"},
      {R"({"/p":{"get":{"operationId":7}}})", R"({"/p": {"get": {"operationId": 7}}})"},
  };
  for (const Case& c : paths) {
    Paths compact, spaced;
    EXPECT_EQ(read(c.compact, &compact), read(c.spaced, &spaced)) << c.compact;
  }
}

}  // namespace
}  // namespace norq::openapi3
