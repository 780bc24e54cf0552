/*
 * Checks the conversions, their exact error texts and the way Rows and Row report them. Integer
 * cases run mainly from a table, while the other kinds call ConvertAssign directly. The last test
 * drives a Rows built by hand, with two columns and one row, to check the order of calls and the
 * naming of the failing column.
 */
#include "sql/scan.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sql/rows.h"

namespace norq::sql {
namespace {

TEST(ConvertAssignTest, Integers) {
  struct Case {
    Value src;
    int64_t want;
    std::string err;
  };
  // An empty err means the conversion must succeed. Only then is want compared, so the 0 in the
  // failing cases is a filler.
  const Case cases[] = {
      {int64_t{-5}, -5, ""},
      {uint64_t{7}, 7, ""},
      {true, 1, ""},
      {"42", 42, ""},
      {reflect::Bytes("17"), 17, ""},
      {"4x", 0, "converting driver.Value type string (\"4x\") to a int64: invalid syntax"},
      {uint64_t{1} << 63, 0,
       "converting driver.Value type uint64 (\"9223372036854775808\") to a int64: value out of "
       "range"},
      {Null{}, 0, "converting NULL to int64 is unsupported"},
  };
  for (const auto& c : cases) {
    int64_t got = 0;
    base::Error err = ConvertAssign(c.src, &got);
    EXPECT_EQ(err ? err.Message() : "", c.err) << c.src.String();
    if (c.err.empty()) {
      EXPECT_EQ(got, c.want) << c.src.String();
    }
  }
  // 2^40 fits the int64_t source but not int32_t, whose maximum is 2147483647.
  int32_t small = 0;
  EXPECT_EQ(
      ConvertAssign(Value(int64_t{1} << 40), &small).Message(),
      "converting driver.Value type int64 (\"1099511627776\") to a int32: value out of range");
  // An Error tests true when it holds an error, so this expects -1 to be refused by an unsigned
  // destination.
  uint64_t u = 0;
  EXPECT_TRUE(ConvertAssign(Value(int64_t{-1}), &u));
}

TEST(ConvertAssignTest, OtherKinds) {
  std::string s;
  EXPECT_FALSE(ConvertAssign(Value(int64_t{12}), &s));
  EXPECT_EQ(s, "12");
  // The explicit length of 3 keeps the NUL byte and the b after it; a string built from the bare
  // literal would stop at "a".
  EXPECT_FALSE(ConvertAssign(Value(reflect::Bytes(std::string("a\0b", 3))), &s));
  EXPECT_EQ(s, std::string("a\0b", 3));
  bool b = false;
  EXPECT_FALSE(ConvertAssign(Value("t"), &b));
  EXPECT_TRUE(b);
  EXPECT_EQ(ConvertAssign(Value(int64_t{2}), &b).Message(),
            "sql/driver: couldn't convert 2 into type bool");
  EXPECT_EQ(ConvertAssign(Value("x"), &b).Message(),
            "sql/driver: couldn't convert \"x\" into type bool");
  double d = 0;
  EXPECT_FALSE(ConvertAssign(Value("1.5"), &d));
  EXPECT_EQ(d, 1.5);
  base::Time t;
  EXPECT_EQ(ConvertAssign(Value("2020-01-01"), &t).Message(),
            "unsupported Scan, storing driver.Value type string into type *time.Time");
  // Starts non-nil, so the check below shows that NULL cleared the bytes rather than left them
  // alone.
  reflect::Bytes bytes("x");
  EXPECT_FALSE(ConvertAssign(Value(Null{}), &bytes));
  EXPECT_TRUE(bytes.IsNil());
}

TEST(ConvertAssignTest, OptionalTakesNull) {
  // Starts with a value, so that the reset by NULL can be seen.
  std::optional<int64_t> n = 3;
  EXPECT_FALSE(ConvertAssign(Value(Null{}), &n));
  EXPECT_FALSE(n.has_value());
  EXPECT_FALSE(ConvertAssign(Value("9"), &n));
  EXPECT_EQ(n, 9);
  std::optional<base::Time> t;
  EXPECT_FALSE(ConvertAssign(Value(base::Time::Unix(5, 0)), &t));
  EXPECT_EQ(t->Unix(), 5);
}

TEST(ValueTest, NilBytesAreNull) {
  // Nil bytes count as NULL, while empty but non-nil bytes are a real value of length zero.
  EXPECT_TRUE(Value(reflect::Bytes()).IsNull());
  EXPECT_FALSE(Value(reflect::Bytes("")).IsNull());
  EXPECT_TRUE(Value(nullptr).IsNull());
  EXPECT_TRUE(Value("x").Is<std::string>());
  EXPECT_TRUE(Value(3u).Is<uint64_t>());
  EXPECT_TRUE(Value(false).Is<bool>());
}

TEST(RowsTest, ScanErrorNamesTheColumn) {
  Rows rows(driver::ResultSet{{{"a", "TEXT"}, {"b", "TEXT"}}, {{Value("1"), Value("x")}}});
  int64_t a = 0, b = 0;
  EXPECT_EQ(rows.Scan(&a, &b).Message(), "sql: Scan called without calling Next");
  ASSERT_TRUE(rows.Next());
  base::Error err = rows.Scan(&a, &b);
  EXPECT_EQ(err.Message(),
            "sql: Scan error on column index 1, name \"b\": converting driver.Value type string "
            "(\"x\") to a int64: invalid syntax");
  // Scan converts the columns in order and stops at the first failure, so a is already set
  // although the call as a whole failed.
  EXPECT_EQ(a, 1);
  EXPECT_FALSE(rows.Next());
  // No query error and no rows is the combination that gives ErrNoRows.
  EXPECT_EQ(Row(base::Error(), Rows()).Scan(&a).Message(), "sql: no rows in result set");
}

}  // namespace
}  // namespace norq::sql
