/*
 * Runs the loader on small texts and compares either the document written back as JSON or the
 * exact error message. The cases cover both input formats, text that neither parser accepts, and
 * local, external and literal references.
 */
#include "models/oas_loader.h"

#include <gtest/gtest.h>

namespace norq::models {
namespace {

// Loads text and writes the result back as JSON; on failure returns empty text and leaves the
// error in err for the caller to check.
std::string Load(std::string_view text, base::Error* err) {
  std::shared_ptr<const OASObject> doc;
  *err = Loader().LoadFromData(text, &doc);
  if (*err) return "";
  OAS oas(doc);
  std::string out;
  EXPECT_FALSE(oas.MarshalJSON(&out));
  return out;
}

TEST(Loader, JSONThenYAML) {
  struct Case {
    const char* text;
    const char* want;
  };
  // The expected members are in key order, not input order. The last case covers scalar kinds:
  // 0x1F becomes 31, quoted true stays text, and the key 200 becomes a string.
  const Case cases[] = {
      {R"({"openapi":"3.0.3","n":1.50})", R"({"n":1.50,"openapi":"3.0.3"})"},
      {"openapi: 3.0.3\ninfo:\n  title: Pets\n  version: '1.0'\n",
       R"({"info":{"title":"Pets","version":"1.0"},"openapi":"3.0.3"})"},
      {"a: 1.50\nb: -7\nc: 0x1F\nd: true\ne: ~\nf: \"true\"\ng: [x, 2]\n200: ok\n",
       R"({"200":"ok","a":1.50,"b":-7,"c":31,"d":true,"e":null,"f":"true","g":["x",2]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    base::Error err;
    EXPECT_EQ(Load(c.text, &err), c.want);
    EXPECT_FALSE(err) << err.Message();
  }
}

TEST(Loader, NeitherJSONNorYAML) {
  base::Error err;
  Load("{ not: [json", &err);
  ASSERT_TRUE(err);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(err.Message().rfind("failed to unmarshal data: json error: ", 0), 0u) << err.Message();
  EXPECT_NE(err.Message().find(", yaml error: "), std::string::npos);
  // This is valid YAML, but its root is a list, and a document must be an object.
  Load("- a list\n- of items\n", &err);
  EXPECT_TRUE(err);
}

TEST(Loader, OnlyLocalReferencesThatExist) {
  struct Case {
    const char* text;
    const char* error;  // "" for success
  };
  // Among the passing cases, a~1b names the key a/b, and #/items/1 indexes a list and ends on a
  // plain number.
  const Case cases[] = {
      {R"({"paths":{"/a":{"$ref":"#/components/pathItems/a"}},"components":{"pathItems":{"a":{}}}})",
       ""},
      {R"({"s":{"$ref":"#/components/schemas/a~1b"},"components":{"schemas":{"a/b":{}}}})", ""},
      {R"({"l":[{"$ref":"#/items/1"}],"items":[0,1]})", ""},
      {R"({"s":{"$ref":"other.yaml#/x"}})",
       R"(encountered disallowed external reference: "other.yaml#/x")"},
      {R"({"s":{"$ref":"https://example.com/s.json"}})",
       R"(encountered disallowed external reference: "https://example.com/s.json")"},
      {R"({"s":{"$ref":"#/components/schemas/missing"}})",
       R"(failed to resolve reference "#/components/schemas/missing": no such value in the document)"},
      // Literal values are data, not references.
      {R"({"x-ext":{"$ref":"other.yaml"},"s":{"example":{"$ref":"x"},"default":{"$ref":"y"}}})",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    base::Error err;
    Load(c.text, &err);
    EXPECT_EQ(err ? err.Message() : "", c.error);
  }
}

}  // namespace
}  // namespace norq::models
