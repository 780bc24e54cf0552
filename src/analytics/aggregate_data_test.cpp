// The roll-up of records into organisation aggregates, with the cases of
// the merge rules.
#include <gtest/gtest.h>

#include "analytics/aggregate_timestamp.h"
#include "analytics/analytics_record_aggregate.h"
#include "analytics/mcp_aggregate.h"
#include "analytics/testing_records_test.h"
#include "analytics/uptime.h"
#include "encoding/json/encode.h"
#include "persistent/model/db_object.h"

namespace norq::analytics {
namespace {

base::Time At(int hour, int minute, int second = 0) {
  return base::Time::FromCivil(2026, 12, 15, hour, minute, second, 0, 0, base::Time::Zone::kUTC,
                               "UTC");
}

// Sets no version, key, tag or path, so such a record reaches only the total, its API's counter
// and, from 400 up, Errors. Tests add the further dimensions they need.
AnalyticsRecord Rec(int64_t code, int64_t total_latency = 10, int64_t upstream = 5) {
  AnalyticsRecord r;
  r.OrgID = "org";
  r.APIID = "api";
  r.APIName = "The API";
  r.ResponseCode = code;
  r.RequestTime = 7;
  r.Latency.Total = total_latency;
  r.Latency.Upstream = upstream;
  r.TimeStamp = At(10, 37, 12);
  return r;
}

// Rolls the records up into minute buckets without a destination, so no remembered bucket is
// involved, and expects them to form a single organisation.
AnalyticsRecordAggregate One(const std::vector<AnalyticsRecord>& records, bool track_all = false,
                             std::vector<std::string> prefixes = {}) {
  auto out = AggregateData(records, track_all, prefixes, "", 1);
  EXPECT_EQ(out.size(), 1u);
  return out.begin()->second;
}

TEST(AggregateDataTest, SkipsWhatIsNotAggregatedHere) {
  // The vector type is spelled out because a bare {} would fit both overloads of AggregateData.
  EXPECT_TRUE(AggregateData(std::vector<AnalyticsRecord>{}, false, {}, "", 1).empty());
  // Each record has just one reason to be skipped, so a lost condition shows up as a non-empty
  // result.
  AnalyticsRecord no_org = Rec(200);
  no_org.OrgID.clear();
  AnalyticsRecord graph = Rec(200);
  graph.GraphQLStats.IsGraphQL = true;
  AnalyticsRecord mcp = Rec(200);
  mcp.MCPStats.IsMCP = true;
  EXPECT_TRUE(AggregateData({no_org, graph, mcp}, false, {}, "", 1).empty());
}

TEST(AggregateDataTest, StatusClasses) {
  // The codes sit at the edges of the classes: 199 and 304 are hits without success or error, 299
  // is still a success, and only 404 and 500 get an entry in the error maps.
  struct Case {
    int64_t code;
    int64_t hits, success, errors;
    bool error_entry;
  } cases[] = {
      {200, 1, 1, 0, false}, {299, 1, 1, 0, false}, {304, 1, 0, 0, false},
      {404, 1, 0, 1, true},  {500, 1, 0, 1, true},  {199, 1, 0, 0, false},
  };
  for (const auto& c : cases) {
    AnalyticsRecordAggregate a = One({Rec(c.code)});
    std::string code = std::to_string(c.code);
    EXPECT_EQ(a.Total.Hits, c.hits) << c.code;
    EXPECT_EQ(a.Total.Success, c.success) << c.code;
    EXPECT_EQ(a.Total.ErrorTotal, c.errors) << c.code;
    EXPECT_EQ(a.Total.ErrorMap.contains(code), c.error_entry) << c.code;
    EXPECT_EQ(a.Errors.contains(code), c.error_entry) << c.code;
    const Counter& api = *a.APIID["api"];
    EXPECT_EQ(api.ErrorTotal, c.errors) << c.code;
    EXPECT_EQ(api.ErrorMap.contains(code), c.error_entry) << c.code;
    EXPECT_EQ(api.Identifier, "api");
    EXPECT_EQ(api.HumanIdentifier, "The API");
    if (c.error_entry) {
      EXPECT_EQ(a.Errors[code]->Identifier, code);
    }
  }
}

TEST(AggregateDataTest, Minima) {
  // The first record sets the total's minima even as an error; a later 500
  // lowers nothing; a later 302 lowers only the dimension counters'.
  AnalyticsRecordAggregate a = One({Rec(500, 50, 40), Rec(500, 5, 4), Rec(302, 3, 2)});
  EXPECT_EQ(a.Total.MinLatency, 50);
  EXPECT_EQ(a.Total.MinUpstreamLatency, 40);
  EXPECT_EQ(a.Total.MaxLatency, 50);
  const Counter& api = *a.APIID["api"];
  // The API's minimum falls to 3 through the 302, while the total stays at the 50 of its first
  // hit.
  EXPECT_EQ(api.MinLatency, 3);
  EXPECT_EQ(api.MinUpstreamLatency, 2);
  EXPECT_EQ(api.Hits, 3);
  EXPECT_DOUBLE_EQ(api.RequestTime, 7);
  // 50 + 5 + 3 = 58: errors count towards the sum although they do not lower the total's minima.
  EXPECT_EQ(api.TotalLatency, 58);

  // With two successes the second may lower the total's minima, from 50 to 5 and from 40 to 4.
  a = One({Rec(200, 50, 40), Rec(201, 5, 4)});
  EXPECT_EQ(a.Total.MinLatency, 5);
  EXPECT_EQ(a.Total.MinUpstreamLatency, 4);
}

TEST(AggregateDataTest, NetworkOnlyRecords) {
  AnalyticsRecord net = testing::NetworkOnlyRecord();
  net.APIID = "api";
  net.OrgID = "org";
  // Key and tag are set only to show that a network-only record leaves those dimensions empty.
  net.APIKey = "k";
  net.Tags = {"t"};
  AnalyticsRecordAggregate a = One({net});
  EXPECT_EQ(a.Total.Hits, 0);
  EXPECT_EQ(a.Total.OpenConnections, 3);
  EXPECT_EQ(a.Total.ClosedConnections, 1);
  EXPECT_EQ(a.Total.BytesIn, 10);
  EXPECT_EQ(a.Total.BytesOut, 20);
  ASSERT_TRUE(a.APIID.contains("api"));
  EXPECT_EQ(a.APIID["api"]->BytesIn, 10);
  // The connections are counted in the total alone; the API's counter gets just the bytes.
  EXPECT_EQ(a.APIID["api"]->OpenConnections, 0);
  EXPECT_EQ(a.APIID["api"]->Hits, 0);
  EXPECT_TRUE(a.APIKeys.empty());
  EXPECT_TRUE(a.Tags.empty());

  // A later normal record merges into that counter, whose minima stay 0.
  a = One({net, Rec(404, 9, 9), Rec(200, 8, 8)});
  const Counter& api = *a.APIID["api"];
  // Three records but two hits: the network-only one made the counter without counting as a
  // request. Its 20 bytes out survive the merges.
  EXPECT_EQ(api.Hits, 2);
  EXPECT_EQ(api.MinLatency, 0);
  EXPECT_EQ(api.BytesOut, 20);
  EXPECT_EQ(api.ErrorMap.Items().at("404"), 1);
}

TEST(AggregateDataTest, Dimensions) {
  AnalyticsRecord r = Rec(200);
  r.APIVersion = "beta";
  r.APIKey = "key1";
  r.Alias = "alice";
  r.OauthID = "client";
  r.Geo.Country.ISOCode = "GB";
  // Of six tags two keys remain. " a.b " becomes "ab", "key-123" falls to the built-in prefix,
  // "int-x" to the configured one and "" for being empty; "dup" is merged twice.
  r.Tags = {" a.b ", "key-123", "int-x", "", "dup", "dup"};
  r.Path = "/a.b";
  AnalyticsRecordAggregate a = One({r}, false, {"int-"});
  EXPECT_EQ(a.Versions.size(), 1u);
  ASSERT_TRUE(a.Versions.contains("YXBpOmJldGE"));  // base64 of api:beta, unpadded
  EXPECT_EQ(a.Versions["YXBpOmJldGE"]->Identifier, "beta");
  EXPECT_EQ(a.APIKeys["key1"]->HumanIdentifier, "alice");
  EXPECT_EQ(a.OauthIDs["client"]->Identifier, "client");
  EXPECT_EQ(a.OauthIDs["client"]->HumanIdentifier, "");
  EXPECT_EQ(a.Geo["GB"]->HumanIdentifier, "GB");
  ASSERT_EQ(a.Tags.size(), 2u);
  EXPECT_EQ(a.Tags["ab"]->Identifier, "ab");
  EXPECT_EQ(a.Tags["dup"]->Hits, 2);
  // Neither the record nor the call asks for path tracking, so the four endpoint maps stay empty
  // although a path is set.
  EXPECT_TRUE(a.Endpoints.empty());
  EXPECT_TRUE(a.ApiEndpoint.empty());
  EXPECT_TRUE(a.KeyEndpoint.empty());
  EXPECT_TRUE(a.OauthEndpoint.empty());

  // An empty prefix matches the start of any tag, so nothing is left.
  EXPECT_TRUE(One({r}, false, {""}).Tags.empty());

  AnalyticsRecordAggregate t = One({r}, true);
  ASSERT_TRUE(t.Endpoints.contains("/a\\u2eb"));
  EXPECT_EQ(t.Endpoints["/a\\u2eb"]->Identifier, "/a.b");
  std::string api_key = "61953b6404326bae14dbd8f37c";  // hex of api:beta:/a.b
  ASSERT_TRUE(t.ApiEndpoint.contains(api_key));
  EXPECT_EQ(t.ApiEndpoint[api_key]->HumanIdentifier, "/a.b");
  std::string hash = "YXBpOi9hLmI";  // base64 of api:/a.b
  ASSERT_TRUE(t.KeyEndpoint["key1"].contains(hash));
  // These counters carry the hash as both identifiers; the readable path appears only in Endpoints
  // and ApiEndpoint.
  EXPECT_EQ(t.KeyEndpoint["key1"][hash]->HumanIdentifier, hash);
  ASSERT_TRUE(t.OauthEndpoint["client"].contains(hash));

  // The record's own flag has the same effect as tracking all paths for the call.
  r.TrackPath = true;
  EXPECT_EQ(One({r}).Endpoints.size(), 1u);
}

TEST(AggregateDataTest, TimesOfTheFirstRecord) {
  AnalyticsRecord a = Rec(200);
  // 23:59:30 at -05:00 is 04:59:30 UTC on the 16th, so this first record is later in time than b,
  // at 10:00 UTC on the 15th. Day and hour are still expected in the record's own zone.
  a.TimeStamp =
      base::Time::FromCivil(2026, 12, 15, 23, 59, 30, 0, -5 * 3600, base::Time::Zone::kFixed, "");
  a.ExpireAt = At(1, 0);
  AnalyticsRecord b = Rec(200);
  b.TimeStamp = At(10, 0);
  b.ExpireAt = At(2, 0);
  AnalyticsRecordAggregate agg = One({a, b});
  EXPECT_EQ(agg.TimeStamp.String(), "2026-12-15 23:59:00 -0500 -0500");
  EXPECT_EQ(agg.TimeID.Day, 15);
  EXPECT_EQ(agg.TimeID.Hour, 23);
  EXPECT_EQ(agg.ExpireAt, a.ExpireAt);
  // The aggregate and its total take the time of the record processed last, though it is the older
  // one; the API's counter keeps the later of the two times.
  EXPECT_EQ(agg.LastTime, b.TimeStamp);
  EXPECT_EQ(agg.Total.LastTime, b.TimeStamp);
  EXPECT_EQ(agg.APIID["api"]->LastTime, a.TimeStamp);
  EXPECT_EQ(agg.OrgID, "org");
}

TEST(AggregateTimestampTest, Buckets) {
  // Hourly buckets whatever the destination; minutes without one.
  EXPECT_EQ(setAggregateTimestamp("dest-hourly", At(10, 37, 12), 60), At(10, 0));
  // Starts as true so that the check proves the lookup cleared it: hourly buckets are not
  // remembered.
  bool found = true;
  getLastDocumentTimestamp("dest-hourly", &found);
  EXPECT_FALSE(found);
  EXPECT_EQ(setAggregateTimestamp("", At(10, 37, 12), 1), At(10, 37));

  // With five-minute buckets from 10:30, 10:34:59 still belongs to it, and so does the older
  // 10:20; 10:35 is the first time outside and becomes the remembered bucket.
  SetlastTimestampAgggregateRecord("dest-5", At(10, 30));
  EXPECT_EQ(setAggregateTimestamp("dest-5", At(10, 34, 59), 5), At(10, 30));
  EXPECT_EQ(setAggregateTimestamp("dest-5", At(10, 20), 5), At(10, 30));
  EXPECT_EQ(setAggregateTimestamp("dest-5", At(10, 35), 5), At(10, 35));
  EXPECT_EQ(getLastDocumentTimestamp("dest-5", &found), At(10, 35));
  EXPECT_TRUE(found);

  // The zero time (self-healing's reset) opens a bucket at the record's
  // own minute.
  SetlastTimestampAgggregateRecord("dest-5", base::Time());
  EXPECT_EQ(setAggregateTimestamp("dest-5", At(9, 1, 30), 5), At(9, 1));
}

// The first two records are 90 minutes apart, far more than the five-minute bucket, yet share the
// one opened at 10:00 because a call makes a single aggregate per organisation. The other
// organisation opens its own at 12:01.
TEST(AggregateDataTest, OneBucketPerOrganisationAndCall) {
  AnalyticsRecord a = Rec(200);
  a.TimeStamp = At(10, 0);
  AnalyticsRecord b = Rec(200);
  b.TimeStamp = At(11, 30);
  AnalyticsRecord other = Rec(200);
  other.OrgID = "org2";
  other.TimeStamp = At(12, 1, 1);
  auto out = AggregateData({a, b, other}, false, {}, "dest-call", 5);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out["org"].TimeStamp, At(10, 0));
  EXPECT_EQ(out["org"].Total.Hits, 2);
  EXPECT_EQ(out["org2"].TimeStamp, At(12, 1));
}

TEST(AggregateDataTest, SameAsMergingOneRecordAtATime) {
  // AggregateData looks keys up through its own index; the result must be
  // what merging each record into its organisation's aggregate gives.
  std::vector<AnalyticsRecord> records;
  // The differing moduli mix the dimensions: 3 organisations and 4 APIs share no factor, so each
  // API ID occurs in each organisation and an index that ignored the map would merge them wrongly.
  for (int i = 0; i < 400; ++i) {
    // Multiples of 13 are network-only, which takes precedence over the 500 for multiples of 5: 65
    // is network-only. Record 0 is too, so the first aggregate starts without a hit.
    AnalyticsRecord r = Rec(i % 13 == 0 ? -1 : (i % 5 == 0 ? 500 : 200), i % 17, i % 7);
    r.OrgID = "org" + std::to_string(i % 3);
    r.APIID = "api" + std::to_string(i % 4);  // the same keys in every organisation
    r.APIKey = "k" + std::to_string(i % 6);
    r.OauthID = i % 2 ? "c" + std::to_string(i % 5) : "";
    r.APIVersion = "v" + std::to_string(i % 2);
    r.Path = "/p" + std::to_string(i % 3) + ".x";
    r.Tags = {"t" + std::to_string(i % 4)};
    r.Network = {1, 1, i, i};
    records.push_back(r);
  }
  auto batch = AggregateData(records, true, {}, "", 1);
  reflect::Map<std::string, AnalyticsRecordAggregate> one;
  for (const auto& r : records) {
    // Made from the organisation's first record, as in the batch, so that both sides get the same
    // bucket and expiry.
    if (!one.contains(r.OrgID)) one[r.OrgID] = NewAggregateForRecord(r, "", 1);
    incrementAggregate(one[r.OrgID], r, true, {});
  }
  std::string a, b;
  // Comparing the JSON text covers all encoded fields and maps at once.
  ASSERT_FALSE(encoding::json::Marshal(batch, &a));
  ASSERT_FALSE(encoding::json::Marshal(one, &b));
  EXPECT_EQ(a, b);
}

// Checked at compile time: the build stops if one of these types no longer meets the StoredRecord
// concept.
static_assert(persistent::model::StoredRecord<AnalyticsRecordAggregate>);
static_assert(persistent::model::StoredRecord<MCPRecordAggregate>);
static_assert(persistent::model::StoredRecord<UptimeReportData>);

// New leaves Total.ErrorMap nil while the dimension maps are empty but present. Once Mixed is set,
// the table name no longer depends on OrgID.
TEST(AggregateTest, NewAndTableName) {
  AnalyticsRecordAggregate a = AnalyticsRecordAggregate().New();
  EXPECT_FALSE(a.APIKeys.IsNil());
  EXPECT_FALSE(a.KeyEndpoint.IsNil());
  EXPECT_TRUE(a.Total.ErrorMap.IsNil());
  a.OrgID = "5e9d9544a1dcd60001d0ed20";
  EXPECT_EQ(a.TableName(), "z_vorl_analyticz_aggregate_5e9d9544a1dcd60001d0ed20");
  a.Mixed = true;
  EXPECT_EQ(a.TableName(), "vorl_analytics_aggregates");
}

}  // namespace
}  // namespace norq::analytics
