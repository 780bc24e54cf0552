/*
 * Checks the value conversions in both directions against literal OIDs and texts, without a
 * database connection. Table-driven cases cover parameter encoding and timestamp parsing; single
 * assertions cover decoding, refusals and type names. The OIDs are written as numbers, so a wrong
 * constant in the implementation shows up as a failure.
 */
#include "sql/postgres/types.h"

#include <gtest/gtest.h>

#include <cmath>

namespace norq::sql::postgres {
namespace {

TEST(EncodeParamTest, TypesAsTheGoDriverLeavesThem) {
  struct Case {
    Value v;
    Oid type;
    bool binary;
    std::string data;
  };
  // The instant is 1500 ns after the epoch, hence the fraction .0000015. Its offset of -19800
  // seconds is -05:30, which moves the clock back to 18:30 on the previous day.
  const Case cases[] = {
      {"text", 0, false, "text"},
      {int64_t{-3}, 20, false, "-3"},
      {uint64_t{9}, 20, false, "9"},
      {2.5, 701, false, "2.5"},
      {std::nan(""), 701, false, "NaN"},
      {-HUGE_VAL, 701, false, "-Infinity"},
      {true, 16, false, "true"},
      {reflect::Bytes(std::string("\0\xff", 2)), 17, true, std::string("\0\xff", 2)},
      {base::Time::Unix(0, 1500).In(-3600 * 5 - 1800, ""), 1184, false,
       "1969-12-31 18:30:00.0000015-05:30:00"},
  };
  for (const auto& c : cases) {
    EncodedParam p;
    ASSERT_FALSE(EncodeParam(c.v, 1, &p)) << c.v.String();
    EXPECT_EQ(p.type, c.type) << c.v.String();
    EXPECT_EQ(p.binary, c.binary) << c.v.String();
    EXPECT_EQ(p.data, c.data) << c.v.String();
    EXPECT_FALSE(p.is_null);
  }
  EncodedParam p;
  ASSERT_FALSE(EncodeParam(Value(Null{}), 1, &p));
  EXPECT_TRUE(p.is_null);
  // 2^63 is the smallest value refused, one above the int64_t maximum. Index 2 must appear as $2.
  EXPECT_EQ(EncodeParam(Value(uint64_t{1} << 63), 2, &p).Message(),
            "sql: converting argument $2 type: uint64 values with high bit set are not supported");
  // The explicit length 3 keeps the NUL and the "b"; a plain literal would end at "a" and be
  // accepted.
  EXPECT_TRUE(EncodeParam(Value(std::string("a\0b", 3)), 1, &p));
}

TEST(DecodeTextTest, ByType) {
  Value v;
  ASSERT_FALSE(DecodeText(20, "-9223372036854775808", &v));
  EXPECT_EQ(v, Value(INT64_MIN));
  ASSERT_FALSE(DecodeText(16, "t", &v));
  EXPECT_EQ(v, Value(true));
  ASSERT_FALSE(DecodeText(701, "-Infinity", &v));
  EXPECT_EQ(v, Value(-HUGE_VAL));
  ASSERT_FALSE(DecodeText(17, "\\x00ff41", &v));
  // The literal is split because a hex escape takes every hex digit that follows, so "\xffA" would
  // be read as one oversized escape.
  EXPECT_EQ(v, Value(reflect::Bytes(std::string("\0\xff"
                                                "A",
                                                3))));
  // Covers the escape form: a doubled backslash gives one backslash, and \001 gives the byte 1.
  ASSERT_FALSE(DecodeText(17, "a\\\\b\\001", &v));
  EXPECT_EQ(v, Value(reflect::Bytes(std::string("a\\b\1", 4))));
  ASSERT_FALSE(DecodeText(1700, "12.50", &v));
  EXPECT_EQ(v, Value("12.50"));
  ASSERT_FALSE(DecodeText(1184, "infinity", &v));
  EXPECT_EQ(v, Value("infinity"));
  // A single hex digit is half a byte, so decoding reports an error rather than falling back to
  // text.
  EXPECT_TRUE(DecodeText(17, "\\x0", &v));
}

TEST(ParseTimestampTest, IsoForms) {
  struct Case {
    std::string text;
    bool zone;
    std::string want;  // RFC 3339, empty: refused
  };
  const Case cases[] = {
      {"2024-02-29 23:59:58.123456+00", true, "2024-02-29T23:59:58.123456Z"},
      {"2024-02-29 23:59:58+05:30", true, "2024-02-29T23:59:58+05:30"},
      {"2024-01-02 03:04:05.5", false, "2024-01-02T03:04:05.5Z"},
      {"0001-01-01", false, "0001-01-01T00:00:00Z"},
      {"2024-01-02 03:04:05 BC", true, ""},
      {"2024-1-02", false, ""},
  };
  for (const auto& c : cases) {
    base::Time t;
    bool ok = ParseTimestamp(c.text, c.zone, &t);
    if (c.want.empty()) {
      EXPECT_FALSE(ok) << c.text;
      continue;
    }
    ASSERT_TRUE(ok) << c.text;
    EXPECT_EQ(t.FormatRFC3339Nano(), c.want) << c.text;
  }
}

TEST(ParseTimestampTest, OffsetWithSeconds) {
  base::Time t;
  // The negative sign must survive an hour of 00. Local time runs 75 seconds behind UTC, so UTC
  // reads 00:01:15.
  ASSERT_TRUE(ParseTimestamp("1901-01-01 00:00:00-00:01:15", true, &t));
  EXPECT_EQ(t.Offset(), -75);
  EXPECT_EQ(t.UTC().FormatRFC3339(), "1901-01-01T00:01:15Z");
}

TEST(TypeNameTest, KnownAndUnknown) {
  EXPECT_EQ(TypeName(3802), "JSONB");
  EXPECT_EQ(TypeName(1184), "TIMESTAMPTZ");
  EXPECT_EQ(TypeName(99999), "99999");
}

}  // namespace
}  // namespace norq::sql::postgres
