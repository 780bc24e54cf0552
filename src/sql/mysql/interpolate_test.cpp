/*
 * Checks the literal written for each kind of value, then which question marks in a statement are
 * replaced, using tables of input and exact expected text.
 */
#include "sql/mysql/interpolate.h"

#include <gtest/gtest.h>

#include <cmath>

namespace norq::sql::mysql {
namespace {

TEST(InterpolateTest, Literals) {
  struct Case {
    Value v;
    bool no_backslash;
    std::string want;
  };
  // The escaping case passes its length, 12, because the string holds a NUL that would otherwise
  // end it early. The civil time is 05:04:05 at an offset of 3600 seconds, so it is written as
  // 04:04:05 in UTC.
  const Case cases[] = {
      {Null{}, false, "NULL"},
      {int64_t{-7}, false, "-7"},
      {UINT64_MAX, false, "18446744073709551615"},
      {0.1, false, "0.1"},
      {true, false, "1"},
      {std::string("a'b\"c\\d\n\r\x1a\0e", 12), false, "'a\\'b\\\"c\\\\d\\n\\r\\Z\\0e'"},
      {"a'b\\c", true, "'a''b\\c'"},
      {reflect::Bytes(std::string("\0\xff", 2)), false, "X'00ff'"},
      {reflect::Bytes(""), false, "''"},
      {base::Time::FromCivil(2024, 1, 2, 5, 4, 5, 120000000, 3600, base::Time::Zone::kFixed, ""),
       false, "'2024-01-02 04:04:05.120000'"},
      {base::Time::Unix(0, 0), false, "'1970-01-01 00:00:00'"},
      {base::Time(), false, "'0000-00-00'"},
  };
  for (const auto& c : cases) {
    std::string got;
    ASSERT_FALSE(AppendLiteral(c.v, c.no_backslash, &got)) << c.want;
    EXPECT_EQ(got, c.want);
  }
  std::string got;
  EXPECT_EQ(AppendLiteral(Value(std::nan("")), false, &got).Message(),
            "mysql: NaN has no SQL literal");
}

TEST(InterpolateTest, PlaceholdersOutsideLiteralsOnly) {
  struct Case {
    std::string query;
    std::string want;
  };
  // Each query has exactly one real placeholder, filled by the argument 1. In 5--? the two dashes
  // are not followed by white space, so they start no comment and the mark is replaced.
  const Case cases[] = {
      {"SELECT ?, '?', \"?\", `a?`", "SELECT 1, '?', \"?\", `a?`"},
      {"SELECT 'it''s ?' , ?", "SELECT 'it''s ?' , 1"},
      {"SELECT 'a\\' ?' , ?", "SELECT 'a\\' ?' , 1"},
      {"SELECT ? -- what?\n", "SELECT 1 -- what?\n"},
      {"SELECT ? # what?", "SELECT 1 # what?"},
      {"SELECT /* ? */ ?", "SELECT /* ? */ 1"},
      {"SELECT 5--?", "SELECT 5--1"},
  };
  for (const auto& c : cases) {
    std::string got;
    ASSERT_FALSE(Interpolate(c.query, {1}, false, &got)) << c.query;
    EXPECT_EQ(got, c.want);
  }
  std::string got;
  EXPECT_EQ(Interpolate("SELECT ?, ?", {1}, false, &got).Message(),
            "sql: expected 2 arguments, got 1");
  // Without backslash escapes a backslash ends nothing.
  EXPECT_EQ(CountPlaceholders("SELECT 'a\\' , ?", true), 1);
  // With backslash escapes the second quote belongs to the text, so the literal runs to the end
  // and hides the mark.
  EXPECT_EQ(CountPlaceholders("SELECT 'a\\' , ?", false), 0);
  // A value holding a question mark is not scanned again.
  ASSERT_FALSE(Interpolate("SELECT ?, ?", {"?", 2}, false, &got));
  EXPECT_EQ(got, "SELECT '?', 2");
}

}  // namespace
}  // namespace norq::sql::mysql
