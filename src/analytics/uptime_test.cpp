/*
 * Pins the roll-up of uptime reports and the text of the SQL merge expressions. Reports from one
 * helper share an organisation and a day, so the roll-up tests vary address, code, request time
 * and time of day. They pass them to AggregateUptimeData and read the entry under "org"; the last
 * test compares generated expressions as strings, without a database.
 */
#include "analytics/uptime.h"

#include <gtest/gtest.h>

namespace norq::analytics {
namespace {

UptimeReportData Report(std::string url, reflect::GoInt code, int64_t request_time, int hour = 10,
                        int minute = 5) {
  UptimeReportData r;
  r.OrgID = "org";
  r.URL = std::move(url);
  r.ResponseCode = code;
  r.RequestTime = request_time;
  // The second is fixed at 7 and the minute is non-zero, so truncation to the hour shows up in the
  // bucket's TimeStamp.
  r.TimeStamp =
      base::Time::FromCivil(2026, 12, 15, hour, minute, 7, 0, 0, base::Time::Zone::kUTC, "UTC");
  return r;
}

TEST(UptimeTest, EmptyAndWithoutOrganisation) {
  EXPECT_TRUE(AggregateUptimeData({}).empty());
  UptimeReportData r = Report("http://a", 200, 1);
  // A report without an organisation is dropped, not gathered under an empty key.
  r.OrgID.clear();
  EXPECT_TRUE(AggregateUptimeData({r}).empty());
}

TEST(UptimeTest, RollUpOfOneAddress) {
  auto out = AggregateUptimeData({Report("http://a", 200, 10), Report("http://a", 200, 30),
                                  Report("http://a", 500, 20), Report("http://a", 302, 40)});
  ASSERT_EQ(out.size(), 1u);
  UptimeReportAggregate& a = out["org"];
  const Counter& url = *a.URL["http://a"];
  EXPECT_EQ(url.Hits, 4);
  EXPECT_EQ(url.Success, 2);
  EXPECT_EQ(url.ErrorTotal, 1);
  // The 302 is a hit but neither a success nor an error, and it has no entry here, while the
  // successful 200s do.
  EXPECT_EQ(url.ErrorMap, (reflect::Map<std::string, int64_t>{{"200", 2}, {"500", 1}}));
  // The mean over the four hits: (10 + 30 + 20 + 40) / 4 = 25.
  EXPECT_DOUBLE_EQ(url.RequestTime, 25);
  EXPECT_EQ(url.Identifier, "http://a");
  ASSERT_EQ(a.Errors.size(), 1u);
  EXPECT_EQ(a.Errors["500"]->Hits, 1);
  EXPECT_EQ(a.Errors["500"]->Identifier, "500");
  EXPECT_EQ(a.Total.Hits, 4);
  EXPECT_EQ(a.Total.Success, 2);
  EXPECT_EQ(a.Total.ErrorTotal, 1);
  EXPECT_EQ(a.Total.ErrorMap, url.ErrorMap);
  EXPECT_TRUE(a.Total.Identifier.empty());
  EXPECT_TRUE(a.Total.LastTime.IsZero());
}

TEST(UptimeTest, RegistrationAndBuckets) {
  auto out = AggregateUptimeData(
      {Report("http://b", -1, 0, 10, 59), Report("", 503, 5), Report("http://b", 200, 8, 11, 1)});
  UptimeReportAggregate& a = out["org"];
  // The first report, at 10:59, fixes the bucket at 10:00; the one at 11:01 still joins it and
  // moves LastTime.
  EXPECT_EQ(a.TimeStamp.String(), "2026-12-15 10:00:00 +0000 UTC");
  EXPECT_EQ(a.TimeID.Hour, 10);
  EXPECT_EQ(a.LastTime.Date().hour, 11);
  const Counter& b = *a.URL["http://b"];
  EXPECT_EQ(b.Hits, 1);
  EXPECT_TRUE(b.LastTime.IsZero());
  EXPECT_EQ(a.URL.size(), 1u);  // the empty address counts in totals and errors only
  EXPECT_EQ(a.Errors["503"]->Hits, 1);
  // Code -1 adds its address without a hit, so of the three reports the 503 and the 200 count.
  EXPECT_EQ(a.Total.Hits, 2);

  auto only = AggregateUptimeData({Report("http://c", -1, 0)});
  EXPECT_EQ(only["org"].Total.Hits, 0);
  EXPECT_EQ(only["org"].URL["http://c"]->Hits, 0);
}

TEST(UptimeTest, ConflictAssignments) {
  auto m = OnConflictUptimeAssignments("vorl_uptime_analytics", "excluded");
  EXPECT_EQ(m.size(), 27u);
  EXPECT_EQ(m["code_5x"].SQL, "vorl_uptime_analytics.code_5x + excluded.code_5x");
  EXPECT_EQ(m["counter_last_time"].SQL, "excluded.counter_last_time");
  // NULLIF turns a hit sum of 0 into NULL, so the quotient is NULL instead of a division by zero,
  // and COALESCE falls back to the stored average.
  EXPECT_EQ(m["counter_request_time"].SQL,
            "COALESCE((vorl_uptime_analytics.counter_total_request_time  "
            "+excluded.counter_total_request_time)/NULLIF( vorl_uptime_analytics.counter_hits + "
            "excluded.counter_hits, 0), vorl_uptime_analytics.counter_request_time)");
  for (const char* k :
       {"counter_hits", "counter_error", "counter_success", "counter_total_request_time"}) {
    EXPECT_TRUE(m.contains(k)) << k;
  }
  EXPECT_FALSE(m.contains("counter_bytes_in"));
  EXPECT_EQ(UptimeReportData().TableName(), "vorl_uptime_analytics");
  EXPECT_EQ(UptimeReportAggregateSQL().TableName(), "vorl_uptime_analytics");
}

}  // namespace
}  // namespace norq::analytics
