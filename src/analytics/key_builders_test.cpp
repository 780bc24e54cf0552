/*
 * Runs the key functions through one table of inputs and expected texts, which works because they
 * share a signature.
 */
#include "analytics/key_builders.h"

#include <gtest/gtest.h>

namespace norq::analytics {
namespace {

// The four bytes of "x:/p" encode to "eDovcA==", so "eDovcA" is expected. The last row feeds an
// escaped key back in to show it stays as it is.
TEST(KeyBuildersTest, Table) {
  struct Case {
    std::string (*fn)(std::string_view);
    const char* in;
    const char* want;
  } cases[] = {
      {TrimTag, "  a.b\t", "ab"},
      {TrimTag, "\u00a0x.y.z\u3000", "xyz"},
      {TrimTag, " . ", ""},
      {doHash, "x:/p", "eDovcA"},
      {doHash, "", ""},
      {doHash, "ab", "YWI"},
      {replaceUnsupportedChars, "/a.b", "/a\\u2eb"},
      {replaceUnsupportedChars, "/plain", "/plain"},
      {HexKey, "x:beta:/p", "783a626574613a2f70"},
      {EscapeFieldPathKey, "$where.x", "\\u24where\\u2ex"},
      {EscapeFieldPathKey, "a$b", "a$b"},
      {EscapeFieldPathKey, "\\u24where\\u2ex", "\\u24where\\u2ex"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fn(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace norq::analytics
