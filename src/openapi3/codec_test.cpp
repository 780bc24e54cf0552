/*
 * Checks how document objects read and write JSON: which keys fill fields or stay as extensions,
 * how keys and numbers are written, and how decode errors are worded. The tests typically decode a
 * text, inspect the object or encode it again, and compare exact strings. The last test covers
 * containers keyed by name, whose entries are brought to a normal form as part of reading.
 */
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
  // foo is kept as an extension although it lacks the x- prefix, and x-rate and X-Rate stay
  // separate. The __origin__ key goes to Origin and is not written back. Output keys are in byte
  // order, capitals first, and angle brackets and ampersands are escaped.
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
  // The key matches the field when case is ignored, so it sets Title, but only an exact name is
  // taken out of the extensions.
  EXPECT_EQ(info.Title, "a");
  EXPECT_TRUE(info.Extensions.contains("Title"));
}

TEST(ObjectCodecTest, AlwaysWrittenAndNestedObjects) {
  Info info;
  // A set pointer is enough for the nested object to be written, and its empty name is written
  // with it.
  info.License = reflect::Ptr<License>::Make();
  EXPECT_EQ(JSONOf(info), R"({"license":{"name":""},"title":"","version":""})");
}

TEST(ObjectCodecTest, ExtensionNumbersAndNull) {
  Info info;
  // Extension numbers pass through a double: the 23-digit integer is rounded to
  // 1.2345678901234568e+22 and 1.50 becomes 1.5. A null extension is kept.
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
  // For a nested failure the message names the innermost object, ServerVariable, not the Server
  // where reading began.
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
  // Bis at the start or end of ordinary text is left alone. In a decode error the suffix goes from
  // both type names, along with the words "Go struct field".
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

// Name-keyed maps and path containers read each entry as the JSON that
// writing its generic value gives, so numbers pass through a float64 and a
// later duplicate key wins, however the text is spaced or ordered; a
// compact text with sorted keys and shortest numbers is read from its own
// entries. Errors are those of that JSON.
TEST(ObjectCodecTest, EntriesReadAsTheirGenericValueWritten) {
  struct Case {
    std::string in, want;
  };
  // Returns either the text written back or the error message behind a prefix, so one table column
  // can hold both outcomes.
  auto read = [](const std::string& text, auto* v) {
    std::string out;
    base::Error err = v->UnmarshalJSON(text);
    if (err) return "error: " + err.Message();
    EXPECT_FALSE(v->MarshalJSON(&out));
    return out;
  };
  // The normal form that several inputs must reach: 2.0 and 0.2e1 are both written as 2, and the
  // second of two entries named a wins.
  const std::string two = R"({"properties":{"a":{"maxLength":2,"type":"string"}}})";
  // In the error rows, -1 is a valid double and fails only at the uint64 field, so maxLength is
  // named. 1e400 already fails the conversion to a double, so the error names the enclosing
  // properties.
  const std::vector<Case> schemas = {
      {two, two},
      {R"({"properties": {"a": {"type": "string", "maxLength": 2.0}}})", two},
      {R"({ "properties" : { "a" : { "maxLength" : 0.2e1 , "type" : "string" } } })", two},
      {R"({"properties":{"a":{"maxLength":1},"a":{"maxLength":2,"type":"string"}}})", two},
      {R"({"properties":{"a":{"x-s":"<\u00e9>","x-n":1E21}}})",
       R"({"properties":{"a":{"x-n":1e+21,"x-s":"\u003cé\u003e"}}})"},
      {R"({"properties":{"a":{"maxLength":-1}}})",
       "error: json: cannot unmarshal number -1 into Schema.maxLength of type uint64"},
      {R"({"properties": {"a": {"maxLength": 1e400}}})",
       "error: json: cannot unmarshal number 1e400 into Schema.properties of type float64"},
      {R"({"properties":{"a":[]}})",
       "error: json: cannot unmarshal array into Schema.properties of type openapi3.Schema"},
  };
  for (const Case& c : schemas) {
    Schema s;
    EXPECT_EQ(read(c.in, &s), c.want) << c.in;
  }

  // The slash sorts before x, so the second input, which puts x-a first and spells 1 as 1.0, must
  // come out as this text.
  const std::string item = R"({"/p":{"get":{"responses":{"200":{"description":"d"}}}},"x-a":[1]})";
  const std::vector<Case> paths = {
      {item, item},
      {R"({"x-a": [1.0], "/p": {"get": {"responses": {"200": {"description": "d"}}}}})", item},
  };
  for (const Case& c : paths) {
    Paths p;
    EXPECT_EQ(read(c.in, &p), c.want) << c.in;
  }
}

}  // namespace
}  // namespace norq::openapi3
