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

// Go's strings.ToLower and strings.ToUpper give these for ASCII text; bytes
// beyond ASCII stay as they are, where the Unicode forms would change them.
TEST(AsciiTest, CaseConversionChangesOnlyASCIILetters) {
  struct Case {
    std::string_view s, lower, upper;
  } cases[] = {
      {"", "", ""},
      {"Content-Length: 12", "content-length: 12", "CONTENT-LENGTH: 12"},
      // The neighbours of the letters: @ [ ` { stay.
      {"@AZ[`az{", "@az[`az{", "@AZ[`AZ{"},
      {"\xc3\x89t\xc3\xa9", "\xc3\x89t\xc3\xa9", "\xc3\x89T\xc3\xa9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToLowerASCII(c.s), c.lower) << c.s;
    EXPECT_EQ(ToUpperASCII(c.s), c.upper) << c.s;
    for (size_t i = 0; i < c.s.size(); ++i) {
      EXPECT_EQ(ToLowerASCII(c.s[i]), c.lower[i]) << c.s;
      EXPECT_EQ(ToUpperASCII(c.s[i]), c.upper[i]) << c.s;
    }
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
