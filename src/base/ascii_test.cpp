#include "base/ascii.h"

#include <gtest/gtest.h>

namespace norq::base {
namespace {

TEST(AsciiTest, EqualFoldFoldsOnlyASCIILetters) {
  struct Case {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"", "", true},
      {"urn:UUID:", "URN:uuid:", true},
      {"abc", "ab", false},
      // The neighbours of the letters do not fold: @ [ ` { differ by 32 too.
      {"@[", "`{", false},
      // strings.EqualFold would match these; the ASCII form must not.
      {"k", "\u212a", false},
      {"\xc3\xa9", "\xc3\x89", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualFoldASCII(c.a, c.b), c.equal) << c.a << " " << c.b;
    EXPECT_EQ(EqualFoldASCII(c.b, c.a), c.equal) << c.b << " " << c.a;
  }
}

// Expected values are those of Go's strings.Trim and strings.TrimRight.
TEST(AsciiTest, TrimRemovesOnlyTheCutset) {
  struct Case {
    std::string_view s, cutset, trimmed, right;
  } cases[] = {
      {"\t a b \r", " \t\r", "a b", "\t a b"},
      {" \t ", " \t", "", ""},
      {"", " ", "", ""},
      {"\va\n", " \t", "\va\n", "\va\n"},
      {"\xc2\xa0x\xc2\xa0", " ", "\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrimASCII(c.s, c.cutset), c.trimmed) << c.s;
    EXPECT_EQ(TrimRightASCII(c.s, c.cutset), c.right) << c.s;
  }
}

}  // namespace
}  // namespace norq::base
