#include "base/strings.h"

#include <gtest/gtest.h>

#include <set>

#include "base/strconv.h"
#include "testdata/golden.h"

namespace norq::base {
namespace {

// Every rune, against the list of Go's unicode.IsSpace runes.
TEST(StringsTest, IsSpaceMatchesGo) {
  std::set<char32_t> spaces;
  for (const auto& c : golden::Read("strings_is_space.txt")) {
    spaces.insert(static_cast<char32_t>(std::stoul(c[0])));
  }
  ASSERT_FALSE(spaces.empty());
  for (char32_t r = 0; r <= 0x10FFFF; ++r) {
    ASSERT_EQ(IsSpace(r), spaces.count(r) == 1) << std::hex << static_cast<uint32_t>(r);
  }
}

// Go's strings.TrimSpace and ToUpper over hand-picked texts (every white
// space rune, invalid UTF-8, letters whose mapping changes their length or
// that Unicode 13 does not know) and over every rune that either changes.
TEST(StringsTest, TrimSpaceAndToUpperMatchGo) {
  const auto cases = golden::Read("strings_trim_upper.txt");
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(Quote(c[0]));
    EXPECT_EQ(TrimSpace(c[0]), c[1]);
    EXPECT_EQ(ToUpper(c[0]), c[2]);
  }
}

// Go's strings.EqualFold over hand-picked pairs and over each rune beside
// every member of its folding orbit and beside its neighbour.
TEST(StringsTest, EqualFoldMatchesGo) {
  const auto cases = golden::Read("strings_equal_fold.txt");
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(Quote(c[0]) + " " + Quote(c[1]));
    EXPECT_EQ(EqualFold(c[0], c[1]) ? "true" : "false", c[2]);
    EXPECT_EQ(EqualFold(c[1], c[0]) ? "true" : "false", c[2]);
  }
}

}  // namespace
}  // namespace norq::base
