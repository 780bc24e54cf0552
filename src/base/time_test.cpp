/*
 * Checks the time type against results recorded from Go and against hand-written cases. Golden
 * lines arrive as text columns; FromFields or ParseTime turns them into times, whose formatted
 * text and fields are compared with the recorded columns. The other tests cover round trips,
 * arithmetic, civil dates and the local zone. The zone is process-wide state, so the tests share a
 * fixture that sets it before each one.
 */
#include "base/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "base/gofmt.h"
#include "testdata/golden.h"

namespace norq::base {
namespace {

// The golden files were made with the local zone set to UTC.
class TimeTest : public ::testing::Test {
 protected:
  // Runs before each test, so the Central European zone that LocalFollowsTZ sets does not carry
  // over into the next one.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    // The C library keeps its own copy of the zone rules; tzset makes it read TZ again.
    tzset();
  }
};

// Rebuilds the time a golden line describes: Unix seconds, nanoseconds,
// offset, zone name and whether it is Go's UTC location.
Time FromFields(const std::vector<std::string>& c, size_t at) {
  const Time t = Time::Unix(std::stoll(c[at]), std::stoll(c[at + 1]));
  // Column at + 4 is the UTC flag. Such a time stays as Unix made it; every other one is moved to
  // its recorded offset and name.
  if (c[at + 4] == "true") return t;
  return t.In(std::stoi(c[at + 2]), c[at + 3]);
}

// Every layout element, at instants from year -1 to 100000 and in zones
// with and without names and with second offsets; also Go's String() and
// the civil fields.
TEST_F(TimeTest, FormatMatchesGo) {
  const auto cases = golden::Read("time_format.txt");
  // Without this, an empty or truncated golden file would let the loop pass having checked next to
  // nothing.
  ASSERT_GT(cases.size(), 1000u);
  for (const auto& c : cases) {
    const Time t = FromFields(c, 0);
    SCOPED_TRACE(c[0] + " " + c[2] + " " + c[5]);
    // Column 5 is a layout unless it holds one of the two markers String and Civil; column 6 is
    // the expected text in all three cases.
    if (c[5] == "String") {
      EXPECT_EQ(t.String(), c[6]);
    } else if (c[5] == "Civil") {
      const Time::Civil v = t.Date();
      EXPECT_EQ(Sprintf("%d %d %d %d %d %d %d %d", v.year, v.month, v.day, v.hour, v.minute,
                        v.second, v.weekday, v.yday),
                c[6]);
    } else {
      EXPECT_EQ(t.Format(c[5]), c[6]);
    }
  }
}

// Parsing with RFC 3339 and other layouts: zones, fractions, range errors
// and Go's error texts.
TEST_F(TimeTest, ParseMatchesGo) {
  for (const auto& c : golden::Read("time_parse.txt")) {
    SCOPED_TRACE(c[0] + " <- " + c[1]);
    Time t;
    Error err = ParseTime(c[0], c[1], &t);
    // Column 2 is empty when the parse must succeed, so one comparison covers both the outcome and
    // the error text.
    EXPECT_EQ(err ? err.Message() : "", c[2]);
    // The columns from 3 on are read only for lines that parse.
    if (err) continue;
    EXPECT_EQ(t.Unix(), std::stoll(c[3]));
    EXPECT_EQ(t.Nanosecond(), std::stoi(c[4]));
    EXPECT_EQ(t.Offset(), std::stoi(c[5]));
    EXPECT_EQ(t.ZoneName(), c[6]);
    // Compared both ways, so a zone that merely has offset 0 must not be reported as UTC when Go
    // does not.
    EXPECT_EQ(t.ZoneKind() == Time::Zone::kUTC, c[7] == "true");
  }
}

// The nano form drops trailing zeros (.120000000 becomes .12) and a zero fraction altogether; the
// other form cuts any fraction off.
TEST_F(TimeTest, RFC3339RoundTrip) {
  struct Case {
    std::string text, nano, whole;
  };
  const Case cases[] = {
      {"2024-02-29T23:59:59.120000000+05:30", "2024-02-29T23:59:59.12+05:30",
       "2024-02-29T23:59:59+05:30"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
      {"2006-01-02T15:04:05.000000001-07:00", "2006-01-02T15:04:05.000000001-07:00",
       "2006-01-02T15:04:05-07:00"},
  };
  for (const auto& c : cases) {
    Time t;
    ASSERT_FALSE(ParseRFC3339(c.text, &t)) << c.text;
    EXPECT_EQ(t.FormatRFC3339Nano(), c.nano);
    EXPECT_EQ(t.FormatRFC3339(), c.whole);
    Time back;
    // Parses the nano form, not the whole one, because only the former keeps the full instant.
    ASSERT_FALSE(ParseRFC3339(t.FormatRFC3339Nano(), &back));
    EXPECT_TRUE(back.Equal(t));
  }
  Time t;
  const Error err = ParseRFC3339("2006-01-02", &t);
  ASSERT_TRUE(err);
  // Callers need the parse error's own type, not just any error.
  EXPECT_NE(As<TimeParseError>(err), nullptr);
}

TEST_F(TimeTest, ZeroAndArithmetic) {
  const Time zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(zero.FormatRFC3339Nano(), "0001-01-01T00:00:00Z");
  // The zero time is the start of year 1, so its Unix seconds are the negated distance between the
  // two epochs.
  EXPECT_EQ(zero.Unix(), -Time::kUnixToInternal);

  const Time a = Time::Unix(10, 900000000);
  // 900 ms plus 200 ms is 1100 ms, so one second carries: 10.9 s becomes 11 s and 100000000 ns.
  const Time b = a.Add(200 * kMillisecond);
  EXPECT_EQ(b.Unix(), 11);
  EXPECT_EQ(b.Nanosecond(), 100000000);
  EXPECT_EQ(b.Sub(a), 200 * kMillisecond);
  EXPECT_EQ(a.Add(-kSecond).Sub(a), -kSecond);
  EXPECT_TRUE(a.Before(b));
  EXPECT_TRUE(b.After(a));
  // Equal compares the instant alone, while == also sees the different zone.
  EXPECT_TRUE(b.In(3600, "").Equal(b));
  EXPECT_FALSE(b.In(3600, "") == b);
  // Some 1969 years do not fit in 64-bit nanoseconds, which reach about 292 years, so the result
  // stops at the minimum.
  EXPECT_EQ(zero.Sub(Time::Unix(0, 0)).Nanoseconds(), INT64_MIN);  // saturated as in Go
  EXPECT_EQ(Time::UnixMilli(-1).UnixMilli(), -1);
  // -1 s is -1000000000 ns, and adding 5 gives -999999995.
  EXPECT_EQ(Time::Unix(-1, 5).UnixNano(), -999999995);
  // One nanosecond before the epoch belongs to second -1, not to second 0.
  EXPECT_EQ(Time::Unix(0, -1).Unix(), -1);
}

TEST_F(TimeTest, FromCivilNormalises) {
  // Month 13 is January of the next year; second 60 the next minute.
  const Time t = Time::FromCivil(2023, 13, 1, 23, 59, 60, 0, 0, Time::Zone::kUTC, "UTC");
  EXPECT_EQ(t.FormatRFC3339(), "2024-01-02T00:00:00Z");
  const Time f = Time::FromCivil(2024, 3, 1, 1, 0, 0, 0, 7200, Time::Zone::kFixed, "EET");
  EXPECT_EQ(f.String(), "2024-03-01 01:00:00 +0200 EET");
  // 01:00 at two hours east is 23:00 UTC the day before, which is 29 February in a leap year.
  EXPECT_EQ(f.UTC().String(), "2024-02-29 23:00:00 +0000 UTC");
}

TEST_F(TimeTest, LocalFollowsTZ) {
  // POSIX zone rules count offsets westward, so CET-1 lies one hour east of UTC. Summer time runs
  // from the last Sunday of March to the last Sunday of October.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  const Time winter = Time::Unix(1704067200, 0).Local();  // 2024-01-01T00:00:00Z
  EXPECT_EQ(winter.String(), "2024-01-01 01:00:00 +0100 CET");
  EXPECT_EQ(winter.ZoneKind(), Time::Zone::kLocal);
  const Time summer = Time::Unix(1719792000, 0).Local();  // 2024-07-01T00:00:00Z
  EXPECT_EQ(summer.String(), "2024-07-01 02:00:00 +0200 CEST");
  Time parsed;
  ASSERT_FALSE(ParseRFC3339("2024-07-01T02:00:00+02:00", &parsed));
  // +02:00 is the local offset at that instant, so the parser picks the local zone and its name.
  // The +03:00 below matches nothing local and stays a fixed zone.
  EXPECT_EQ(parsed.ZoneKind(), Time::Zone::kLocal);
  EXPECT_EQ(parsed.ZoneName(), "CEST");
  ASSERT_FALSE(ParseRFC3339("2024-07-01T02:00:00+03:00", &parsed));
  EXPECT_EQ(parsed.ZoneKind(), Time::Zone::kFixed);
  EXPECT_EQ(parsed.String(), "2024-07-01 02:00:00 +0300 +0300");
  // The offset argument 0 must not count for a local time: 02:00 CEST is 00:00 UTC, whereas taking
  // 0 would give a result 7200 s later.
  const Time local = Time::FromCivil(2024, 7, 1, 2, 0, 0, 0, 0, Time::Zone::kLocal, "");
  EXPECT_EQ(local.Unix(), 1719792000);
  EXPECT_EQ(Time::Now().ZoneKind(), Time::Zone::kLocal);
}

}  // namespace
}  // namespace norq::base
