/*
 * Checks the key replacement from JSON text to JSON text. A table of successful cases compares the
 * exact output, which also pins the member order and escaping of the encoder, and a separate test
 * covers input that does not decode.
 */
#include "jsonutil/replace_characters_in_json_field_names.h"

#include <gtest/gtest.h>

#include "encoding/json/errors.h"

namespace norq::jsonutil {
namespace {

TEST(ReplaceCharactersInJsonFieldNamesTest, RewritesKeysOnly) {
  struct Case {
    const char* name;
    const char* body;
    const char* old_text;
    const char* new_text;
    const char* want;
  };
  const Case cases[] = {
      {"escaped dot in keys at every depth",
       R"({"x-a\\u002eb":{"c\\u002ed\\u002ee":1},"list":[{"k\\u002e":"v\\u002e"}],"v":"a\\u002eb"})",
       "\\u002e", ".", R"({"list":[{"k.":"v\\u002e"}],"v":"a\\u002eb","x-a.b":{"c.d.e":1}})"},
      {"members come out in key order", R"({"b":1,"a":2})", "x", "y", R"({"a":2,"b":1})"},
      {"non-overlapping, left to right", R"({"aaa":true})", "aa", "b", R"({"ba":true})"},
      {"empty old inserts around runes", R"({"ab":null})", "", "-", R"({"-a-b-":null})"},
      {"integers beyond 2^53 are rounded", R"({"n":9007199254740993})", "n", "m",
       R"({"m":9007199254740992})"},
      {"scalars and arrays pass through", R"([1,"s",false,null,[]])", "s", "t",
       R"([1,"s",false,null,[]])"},
      {"output escapes HTML as Go's Marshal does", R"({"<k>":"&"})", "k", "K",
       R"({"\u003cK\u003e":"\u0026"})"},
  };
  for (const Case& c : cases) {
    std::string out;
    base::Error err = ReplaceCharactersInJsonFieldNames(c.body, c.old_text, c.new_text, &out);
    ASSERT_FALSE(err) << c.name << ": " << err.Message();
    EXPECT_EQ(out, c.want) << c.name;
  }
}

TEST(ReplaceCharactersInJsonFieldNamesTest, DecodingErrorIsReturned) {
  std::string out;
  // The body ends after the colon, so decoding fails before any key is rewritten.
  base::Error err = ReplaceCharactersInJsonFieldNames("{\"a\":", "a", "b", &out);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "unexpected end of JSON input");
  EXPECT_NE(base::As<encoding::json::SyntaxError>(err), nullptr);
}

}  // namespace
}  // namespace norq::jsonutil
