/*
 * Checks the quoting functions against expected texts read from golden files, where column 0 is
 * the input and later columns hold the results. A small table in the code covers the edges of
 * IsPrint.
 */
#include <gtest/gtest.h>

#include "base/strconv.h"
#include "testdata/golden.h"

namespace norq::base {
namespace {

// Go's Quote, QuoteToASCII and CanBackquote over hand-picked strings
// (invalid UTF-8, controls, format characters) and a sweep of the code space.
TEST(QuoteTest, MatchesGo) {
  const auto cases = golden::Read("quote.txt");
  // Keeps a truncated or empty table from passing with few or no comparisons.
  ASSERT_GT(cases.size(), 2000u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c[1]);
    EXPECT_EQ(Quote(c[0]), c[1]);
    EXPECT_EQ(QuoteToASCII(c[0]), c[2]);
    EXPECT_EQ(CanBackquote(c[0]) ? "true" : "false", c[3]);
  }
}

TEST(QuoteTest, RuneMatchesGo) {
  for (const auto& c : golden::Read("quote_rune.txt")) {
    SCOPED_TRACE(c[0]);
    // Parsed as a signed 64-bit number and then narrowed, so an entry of -1 would become
    // 0xFFFFFFFF, an invalid rune.
    const auto r = static_cast<char32_t>(std::stoll(c[0]));
    EXPECT_EQ(QuoteRune(r), c[1]);
    EXPECT_EQ(QuoteRuneToASCII(r), c[2]);
  }
}

TEST(QuoteTest, IsPrintEdges) {
  struct Case {
    char32_t r;
    bool printable;
  };
  // Neighbours such as 0x7E and 0x7F, or 0xA0 and 0xA1, catch off-by-one range bounds; 0xD800 is a
  // surrogate and 0x110000 lies past the last code point.
  const Case cases[] = {{' ', true},     {0x1F, false},     {0x7E, true},   {0x7F, false},
                        {0xA0, false},   {0xA1, true},      {0xAD, false},  {0x10FFFF, false},
                        {0x1F600, true}, {0x110000, false}, {0xD800, false}};
  for (const auto& c : cases)
    EXPECT_EQ(IsPrint(c.r), c.printable) << std::hex << static_cast<uint32_t>(c.r);
}

}  // namespace
}  // namespace norq::base
