#include "openapi3/jsonschema/simple_pattern.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>
#include <vector>

#include "openapi3/jsonschema/ecma_regexp.h"

namespace norq::openapi3::jsonschema {
namespace {

// Every text up to four characters over an alphabet that pattern and
// neighbourhood share, plus non-ASCII letters, spaces and terminators: the
// fast matcher must agree with RE2 running the translated pattern.
TEST(SimplePatternTest, AgreesWithRE2) {
  const char* patterns[] = {
      "^[A-Z]{2}$",
      "^[^@\\s]+@[^@\\s]+\\.[a-z]{2,}$",
      "^[a-z][a-z0-9-]{0,3}$",
      "a*b",
      "^a?b+$",
      "x{2,}",
      "^\\d{1,2}\\.\\D$",
      "^\\S\\s\\w\\W$",
      "^.a.$",
      "[^a-c]",
      "^[\\s\\S]$",
      "^[\\-.]+$",
      "b$",
      "^$",
      "^a{0}b$",
      "^[^\\d\\s]{2}",
  };
  const std::vector<std::string> alphabet = {
      "a", "b", "x", "@", ".", "-", "1", " ", "\n", "A", "\xC3\xA9", "\xC2\xA0", "\xE2\x80\xA8"};
  std::vector<std::string> texts = {""};
  for (int len = 1, begin = 0; len <= 4; ++len) {
    int end = static_cast<int>(texts.size());
    for (int i = begin; i < end; ++i) {
      for (const std::string& c : alphabet) texts.push_back(texts[i] + c);
    }
    begin = end;
  }
  texts.push_back("jane.doe@example.com");
  texts.push_back("jane doe@example.com");
  for (const char* pattern : patterns) {
    auto simple = SimplePattern::Compile(pattern);
    ASSERT_TRUE(simple.has_value()) << pattern;
    std::string translated;
    ASSERT_FALSE(EcmaRegexp::Translate(pattern, &translated)) << pattern;
    RE2 re(translated);
    ASSERT_TRUE(re.ok()) << translated;
    for (const std::string& t : texts) {
      ASSERT_EQ(simple->Match(t), RE2::PartialMatch(t, re)) << pattern << " on \"" << t << "\"";
    }
  }
}

// \S inside a class is where the RE2 translation falls back to ASCII; the
// fast matcher keeps ECMA-262's Unicode white space.
TEST(SimplePatternTest, NegatedNonSpaceHoldsUnicodeSpace) {
  auto simple = SimplePattern::Compile("^[^\\S]$");
  ASSERT_TRUE(simple.has_value());
  EXPECT_TRUE(simple->Match("\xC2\xA0"));
  EXPECT_TRUE(simple->Match(" "));
  EXPECT_FALSE(simple->Match("a"));
}

TEST(SimplePatternTest, LeavesTheRestToRE2) {
  for (const char* pattern : {"(a)", "a|b", "a*?", "\\bx", "^\\u00e9$", "\xC3\xA9", "[]", "a^",
                              "$a", "\\p{L}", "[z-a]", "a{3,2}", "(?=a)", "x{64}"}) {
    EXPECT_FALSE(SimplePattern::Compile(pattern).has_value()) << pattern;
  }
}

}  // namespace
}  // namespace norq::openapi3::jsonschema
