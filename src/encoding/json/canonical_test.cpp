#include "encoding/json/canonical.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "reflect/dynamic.h"

namespace norq::encoding::json {
namespace {

// The verdicts follow what Go's json.Marshal writes for the value that
// json.Unmarshal reads into an interface{}: map keys sorted by their
// bytes, HTML characters and U+2028/U+2029 escaped, invalid UTF-8 as
// \ufffd, floats in their shortest form with an exponent below 1e-6 and
// from 1e21 on, the exponent without a leading zero.
TEST(CanonicalTest, TextsMarshalWritesBackUnchanged) {
  struct Case {
    std::string text;
    bool canonical;
  };
  const std::vector<Case> cases = {
      {"null", true},
      {"true", true},
      {"{}", true},
      {"[]", true},
      {R"({"a":1,"b":[true,null,"x"]})", true},
      {R"({"B":1,"a":2})", true},
      {R"({"b":1,"a":2})", false},
      {R"({"a":1,"a":2})", false},
      {R"({"a":{"b":1,"a":2}})", false},
      {R"([{"a":1},{"b":{"c":[{}]}}])", true},
      {R"({"a": 1})", false},
      {" null", false},
      {"[1,2] ", false},
      {"[1,2]x", false},
      {"[1,2", false},
      {"0", true},
      {"-0", true},
      {"1.0", false},
      {"1.5", true},
      {"100000", true},
      {"1e5", false},
      {"01", false},
      {"-", false},
      {"123456789012345", true},
      {"12345678901234567890", false},
      {"12345678901234567000", true},
      {"1e21", false},
      {"1e+21", true},
      {"0.000001", true},
      {"0.0000001", false},
      {"1e-07", false},
      {"1e-7", true},
      {R"("<")", false},
      {R"("\u003c&")", false},
      {R"("\u003c\u0026")", true},
      {R"("a\/b")", false},
      {R"("\n\"\\")", true},
      {R"("\u000a")", false},
      {"\"\xc3\xa9\"", true},
      {R"("\u00e9")", false},
      {R"("\u2028")", true},
      {"\"\xe2\x80\xa8\"", false},
      {"\"\xff\"", false},
      {R"("\ufffd")", false},
      {"\"\xef\xbf\xbd\"", true},
      {"\"a\tb\"", false},
      {R"({"\u003c":1,"a":2})", true},
      {R"({"<":1})", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsCanonical(c.text), c.canonical) << c.text;
    reflect::Dynamic v;
    if (Unmarshal(c.text, &v)) continue;
    std::string back;
    ASSERT_FALSE(Marshal(v, &back)) << c.text;
    EXPECT_EQ(back == c.text, c.canonical) << c.text << " writes back as " << back;
  }
}

TEST(CanonicalTest, DeepTextsAreLeftToTheRoundTrip) {
  const std::string shallow = std::string(100, '[') + std::string(100, ']');
  const std::string deep = std::string(1000, '[') + std::string(1000, ']');
  EXPECT_TRUE(IsCanonical(shallow));
  EXPECT_FALSE(IsCanonical(deep));
}

// The texts Marshal writes for the values of valid texts, spaced,
// unsorted and with repeated keys, as Go writes them.
TEST(CanonicalTest, AppendsWhatTheRoundTripWrites) {
  struct Case {
    std::string text, want;
  };
  const std::vector<Case> cases = {
      {" null ", "null"},
      {"[ ]", "[]"},
      {"{ }", "{}"},
      {"[1.0, -0, 1E21, 0.0000001, 12345678901234567890]",
       "[1,-0,1e+21,1e-7,12345678901234567000]"},
      {R"( { "b" : [ true , "\u00e9<\/" ], "a" : {"x":1,"x":{"y":[{}]}} } )",
       R"({"a":{"x":{"y":[{}]}},"b":[true,"é\u003c/"]})"},
      {R"({"\u0062":1,"a":"\u2028"})", R"({"a":"\u2028","b":1})"},
      {R"([[["a", {"k": "]"}], []], {"[": ","}])", R"([[["a",{"k":"]"}],[]],{"[":","}])"},
      {R"({"b": 1, "a": [1, 2], "b": {"c": "x", "a": []}, "ab": 2, "\u0061": 3})",
       R"({"a":3,"ab":2,"b":{"a":[],"c":"x"}})"},
  };
  for (const Case& c : cases) {
    std::string out;
    ASSERT_TRUE(AppendCanonical(c.text, &out)) << c.text;
    EXPECT_EQ(out, c.want) << c.text;
    reflect::Dynamic v;
    ASSERT_FALSE(Unmarshal(c.text, &v)) << c.text;
    std::string back;
    ASSERT_FALSE(Marshal(v, &back));
    EXPECT_EQ(out, back) << c.text;
  }
  std::string out;
  EXPECT_FALSE(AppendCanonical(R"({"a":[1e400]})", &out));
  EXPECT_FALSE(AppendCanonical(std::string(1000, '[') + std::string(1000, ']'), &out));
}

}  // namespace
}  // namespace norq::encoding::json
