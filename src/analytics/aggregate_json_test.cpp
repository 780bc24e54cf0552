// The JSON form of the aggregates that the RPC analytics client sends,
// against the golden written by Go's encoding/json (tools/analyticsgold).
#include <gtest/gtest.h>

#include "analytics/mcp_aggregate.h"
#include "analytics/testing_golden_test.h"
#include "encoding/json/decode.h"
#include "encoding/json/encode.h"

namespace norq::analytics {
namespace {

using testing::Golden;

// Filled the way tools/analyticsgold fills its sample.
MCPRecordAggregate Sample() {
  // The zone is a fixed five hours behind UTC, so the hour in TimeID below is the local 10 and not
  // the 15 of UTC.
  base::Time at =
      base::Time::FromCivil(2026, 12, 15, 10, 37, 0, 0, -5 * 3600, base::Time::Zone::kFixed, "");
  Counter c;
  c.Hits = 3;
  c.Success = 2;
  c.ErrorTotal = 1;
  // The averages agree with the totals over three hits: 7.5 / 3 = 2.5 here, and 12 / 3 = 4 for the
  // latency.
  c.RequestTime = 2.5;
  c.TotalRequestTime = 7.5;
  c.Identifier = "api-1";
  // Go's encoding/json escapes the angle brackets and the ampersand inside strings, so this name
  // exercises that escaping.
  c.HumanIdentifier = "<Users> & co";
  c.LastTime = at;
  c.MaxLatency = 9;
  c.MinLatency = 1;
  c.TotalLatency = 12;
  c.Latency = 4;
  c.ErrorMap = {{"500", 1}};
  MCPRecordAggregate m;
  AnalyticsRecordAggregate& a = m.AnalyticsRecordAggregate;
  a.id = persistent::model::NewObjectID();
  a.TimeStamp = at;
  a.OrgID = "org-1";
  a.TimeID = {2026, 12, 15, 10};
  // Empty but not nil: Go's encoding/json tells the two apart, writing {} for an empty map and
  // null for a nil one.
  a.APIKeys.MakeEmpty();
  Counter e;
  e.Hits = 1;
  e.ErrorTotal = 1;
  e.Identifier = "500";
  e.ErrorMap = {{"500", 1}};
  a.Errors = {{"500", reflect::Ptr<Counter>::Make(e)}};
  a.APIID = {{"api-1", reflect::Ptr<Counter>::Make(c)}};
  Counter k;
  k.Hits = 1;
  a.KeyEndpoint = {{"k", CounterMap{{"YTovcA", reflect::Ptr<Counter>::Make(k)}}}};
  a.Total = c;
  a.Total.Identifier.clear();
  a.LastTime = at.Add(base::Duration(30 * base::kSecond.Nanoseconds()));
  a.Mixed = true;
  m.OwnerAPIID = "api-1";
  Counter method;
  method.Hits = 3;
  method.Identifier = "tools/call";
  m.Methods = {{"tools/call", reflect::Ptr<Counter>::Make(method)}};
  m.Names.MakeEmpty();
  return m;
}

// The comparison is on the exact text, so field order, number format and escaping all have to
// match.
TEST(AggregateJSONTest, EncodesAsGo) {
  std::string out;
  ASSERT_FALSE(encoding::json::Marshal(Sample(), &out));
  EXPECT_EQ(out, Golden("mcp_aggregate.json"));
}

TEST(AggregateJSONTest, DecodesWhatPeersSend) {
  MCPRecordAggregate m;
  ASSERT_FALSE(encoding::json::Unmarshal(Golden("mcp_aggregate.json"), &m));
  EXPECT_EQ(m.AnalyticsRecordAggregate.APIID["api-1"]->HumanIdentifier, "<Users> & co");
  EXPECT_EQ(m.AnalyticsRecordAggregate.TimeStamp.Offset(), -5 * 3600);
  // Mixed is true in the sample but does not come back from the JSON, so the expected value below
  // clears it before both sides are encoded and compared.
  EXPECT_FALSE(m.AnalyticsRecordAggregate.Mixed);
  std::string out;
  ASSERT_FALSE(encoding::json::Marshal(m, &out));
  MCPRecordAggregate want = Sample();
  want.AnalyticsRecordAggregate.Mixed = false;
  std::string want_text;
  ASSERT_FALSE(encoding::json::Marshal(want, &want_text));
  EXPECT_EQ(out, want_text);
}

}  // namespace
}  // namespace norq::analytics
