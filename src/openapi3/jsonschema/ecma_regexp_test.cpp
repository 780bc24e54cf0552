/*
 * Pins down how EcmaRegexp treats patterns that ECMA-262 and RE2 read differently. One table pairs
 * a pattern and a UTF-8 text with the answer Match must give, the other lists patterns for which
 * Compile must return null with an explaining error. Patterns go in through Compile, so
 * translation and matching are tested together.
 */
#include "openapi3/jsonschema/ecma_regexp.h"

#include <gtest/gtest.h>

namespace norq::openapi3::jsonschema {
namespace {

// Where ECMA-262 and RE2 read the same pattern differently.
TEST(EcmaRegexpTest, EcmaMeaning) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"^\\p{Letter}+$", "\xC3\x9Cn\xC3\xAF", true},
      {"^\\p{Script=Greek}+$", "\xCE\xB1\xCE\xB2", true},
      {"^\\d+$", "\xD9\xA1", false},
      {"^\\s$", "\xC2\xA0", true},
      {"^\\S$", "\xE2\x80\x83", false},
      {"^[\\s]$", "\xE3\x80\x80", true},
      {"^.$", "\n", false},
      {"^.$", "\xE2\x80\xA8", false},
      {"^.$", "\xC3\xA9", true},
      {"^[^]$", "\n", true},
      {"[]", "a", false},
      {"^\\u00e9$", "\xC3\xA9", true},
      {"^\\uD83D\\uDE00$", "\xF0\x9F\x98\x80", true},
      {"^\\u{1F600}$", "\xF0\x9F\x98\x80", true},
      {"^\\x41\\cJ$", "A\n", true},
      {"^(?<year>\\d{4})-\\/$", "2024-/", true},
      {"^[a-c[]+$", "a[b", true},
      {"a$", "a\n", false},
      {"^[\\b]$", "\b", true},
  };
  for (const Case& c : cases) {
    base::Error err;
    auto re = EcmaRegexp::Compile(c.pattern, &err);
    // ASSERT leaves the test on a null result, since the next line dereferences re.
    ASSERT_NE(re, nullptr) << c.pattern << ": " << err.Message();
    EXPECT_EQ(re->Match(c.text), c.match) << c.pattern;
  }
}

TEST(EcmaRegexpTest, WhatRE2CannotRun) {
  // The last pattern ends in a lone backslash and is refused with the same wording as look-around.
  for (const char* pattern :
       {"a(?=b)", "a(?!b)", "(?<=a)b", "(?<!a)b", "(a)\\1", "\\k<x>", "\\01", "a\\"}) {
    base::Error err;
    EXPECT_EQ(EcmaRegexp::Compile(pattern, &err), nullptr) << pattern;
    EXPECT_NE(err.Message().find("RE2 cannot express"), std::string::npos) << err.Message();
  }
}

}  // namespace
}  // namespace norq::openapi3::jsonschema
