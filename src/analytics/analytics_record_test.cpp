/*
 * Checks the record's in-memory operations: table names and ids, the GraphQL and MCP views,
 * filtering, trimming, expiry, the CSV line, field removal and the flushing of network counters.
 * Several cases start from testing::FullRecord and change just the fields under test, so expected
 * literals such as "api-1" or "502" depend on that fixture. The cases are independent of each
 * other, provided that the table-name case clears the shared SQL names it sets. The last case runs
 * a second thread, to exercise Flush against concurrent additions.
 */
#include "analytics/analytics_record.h"

#include <gtest/gtest.h>

#include <thread>

#include "analytics/analytics_filters.h"
#include "analytics/graph_record.h"
#include "analytics/testing_records_test.h"
#include "persistent/model/db_object.h"

namespace norq::analytics {
namespace {

TEST(AnalyticsRecordTest, TableNames) {
  AnalyticsRecord r;
  EXPECT_EQ(r.TableName(), "vorl_analytics");
  r.CollectionName = "custom";
  EXPECT_EQ(r.TableName(), "custom");

  GraphRecord g;
  MCPRecord m;
  EXPECT_EQ(g.TableName(), "vorl_analytics");
  EXPECT_EQ(m.TableName(), "vorl_analytics");
  // With no SQL table name set, a view takes its name from the record inside it.
  g.AnalyticsRecord.CollectionName = "coll";
  m.AnalyticsRecord.CollectionName = "coll";
  EXPECT_EQ(g.TableName(), "coll");
  EXPECT_EQ(m.TableName(), "coll");
  // Once set, these names win over the record's CollectionName, which is still "coll" here.
  GraphSQLTableName = "vorl_analytics_graph";
  MCPSQLTableName = "vorl_analytics_mcp";
  EXPECT_EQ(g.TableName(), "vorl_analytics_graph");
  EXPECT_EQ(m.TableName(), "vorl_analytics_mcp");
  // Both names outlive this test, so leaving them set would change TableName for later tests in
  // the same process.
  GraphSQLTableName.clear();
  MCPSQLTableName.clear();
}

TEST(AnalyticsRecordTest, ObjectIDs) {
  AnalyticsRecord r;
  auto oid = persistent::model::NewObjectID();
  r.SetObjectID(oid);
  EXPECT_EQ(r.GetObjectID(), oid);
  GraphRecord g;
  g.SetObjectID(oid);
  // A view does not keep an id: after SetObjectID its getter still returns an empty one, unlike
  // the plain record's.
  EXPECT_TRUE(g.GetObjectID().empty());
  MCPRecord m;
  m.SetObjectID(oid);
  EXPECT_TRUE(m.GetObjectID().empty());
}

TEST(AnalyticsRecordTest, StoredThroughDBObject) {
  AnalyticsRecord r;
  r.CollectionName = "coll";
  // The wrapper works on r through the pointer and not on a copy, as the id arriving in r.id
  // shows, so r has to outlive it.
  persistent::model::DBObject o(&r);
  EXPECT_EQ(o.TableName(), "coll");
  auto oid = persistent::model::NewObjectID();
  o.SetObjectID(oid);
  EXPECT_EQ(r.id, oid);
  GraphRecord g;
  persistent::model::DBObject view(&g);
  view.SetObjectID(oid);
  EXPECT_TRUE(view.GetObjectID().empty());
}

TEST(AnalyticsRecordTest, GraphView) {
  AnalyticsRecord r = testing::FullRecord();
  // A record not marked as GraphQL gives a default GraphRecord, without even the record's own
  // fields, hence the empty APIID.
  r.GraphQLStats.IsGraphQL = false;
  GraphRecord empty = r.ToGraphRecord();
  EXPECT_TRUE(empty.AnalyticsRecord.APIID.empty());
  EXPECT_TRUE(empty.Types.IsNil());
  EXPECT_FALSE(empty.HasErrors);

  r.GraphQLStats.IsGraphQL = true;
  struct Case {
    int64_t op;
    int64_t status;
    bool stats_errors;
    std::string want_op;
    bool want_errors;
  } cases[] = {
      {0, 200, false, "", false},       {1, 200, false, "Query", false},
      {2, 200, true, "Mutation", true}, {3, 399, false, "Subscription", false},
      {7, 502, false, "", true},        {1, 400, false, "Query", true},
  };
  // HasErrors is set by either source: a status of 400 or more, or the flag in the stats. So 399
  // stays false, 400 is true, and 200 is true when the stats say so. Operation codes 0 and 7 have
  // no name and give an empty string.
  for (const auto& c : cases) {
    r.GraphQLStats.OperationType = GraphQLOperations(c.op);
    r.ResponseCode = c.status;
    r.GraphQLStats.HasErrors = c.stats_errors;
    GraphRecord g = r.ToGraphRecord();
    EXPECT_EQ(g.OperationType, c.want_op) << c.op;
    EXPECT_EQ(g.HasErrors, c.want_errors) << c.op << " " << c.status;
    EXPECT_EQ(g.AnalyticsRecord.APIID, "api-1");
    EXPECT_EQ(g.Types, r.GraphQLStats.Types);
    EXPECT_EQ(g.RootFields, r.GraphQLStats.RootFields);
    EXPECT_EQ(g.Variables, r.GraphQLStats.Variables);
    // The full record's single error is carried over in every case, also where HasErrors is
    // expected false; a non-empty list alone does not set the flag.
    ASSERT_EQ(g.Errors.size(), 1u);
  }
}

TEST(AnalyticsRecordTest, MCPView) {
  AnalyticsRecord r = testing::FullRecord();
  MCPRecord m = r.ToMCPRecord();
  EXPECT_EQ(m.JSONRPCMethod, "tools/call");
  EXPECT_EQ(m.PrimitiveType, "tool");
  EXPECT_EQ(m.PrimitiveName, "search");
  EXPECT_EQ(m.AnalyticsRecord.OrgID, r.OrgID);
  // As with the GraphQL view, clearing the marker empties the whole result, the inner record
  // included.
  r.MCPStats.IsMCP = false;
  MCPRecord none = r.ToMCPRecord();
  EXPECT_TRUE(none.JSONRPCMethod.empty());
  EXPECT_TRUE(none.AnalyticsRecord.OrgID.empty());
}

TEST(AnalyticsFiltersTest, ShouldFilter) {
  AnalyticsRecord r;
  r.APIID = "a1";
  r.OrgID = "o1";
  r.ResponseCode = 201;
  AnalyticsFilters none;
  // Without any list set, a record passes.
  EXPECT_FALSE(none.HasFilter());
  EXPECT_FALSE(none.ShouldFilter(r));

  using F = AnalyticsFilters;
  struct Case {
    const char* name;
    void (*set)(F&);
    bool filtered;
  } cases[] = {
      {"allowed api", [](F& f) { f.APIIDs = {"a1"}; }, false},
      {"other api", [](F& f) { f.APIIDs = {"a2"}; }, true},
      {"skip wins over allow", [](F& f) { f.APIIDs = f.SkippedAPIIDs = {"a1"}; }, true},
      {"skipped org", [](F& f) { f.SkippedOrgsIDs = {"o1"}; }, true},
      {"allowed org", [](F& f) { f.OrgsIDs = {"o1"}; }, false},
      {"other org", [](F& f) { f.OrgsIDs = {"O1"}; }, true},
      {"200 does not admit 201", [](F& f) { f.ResponseCodes = {200}; }, true},
      {"201 admitted", [](F& f) { f.ResponseCodes = {201}; }, false},
      {"skipped code", [](F& f) { f.SkippedResponseCodes = {201}; }, true},
      {"all allow lists must hold",
       [](F& f) {
         // The organisation and API both match, but 201 is not in the code list, and one failed
         // allow list is enough to filter the record out. Another row shows that ids are compared
         // with case: "O1" does not admit "o1".
         f.OrgsIDs = {"o1"};
         f.APIIDs = {"a1"};
         f.ResponseCodes = {500};
       },
       true},
  };
  for (const auto& c : cases) {
    // A fresh filter per case keeps the lists of one case from affecting the next.
    F f;
    c.set(f);
    EXPECT_TRUE(f.HasFilter()) << c.name;
    EXPECT_EQ(f.ShouldFilter(r), c.filtered) << c.name;
  }
}

TEST(AnalyticsRecordTest, TrimRawData) {
  AnalyticsRecord r;
  r.RawRequest = "héllo";  // é is two bytes
  r.RawResponse = "abc";
  r.TrimRawData(2);
  // The limit counts bytes: two bytes are the h and the first half of the é, 0xC3.
  EXPECT_EQ(r.RawRequest, "h\xc3");
  EXPECT_EQ(r.RawResponse, "ab");
  // A limit above the length changes nothing; the value is not padded.
  r.TrimRawData(10);
  EXPECT_EQ(r.RawResponse, "ab");
  // Zero is a real limit that empties both bodies, not a way of switching trimming off.
  r.TrimRawData(0);
  EXPECT_EQ(r.RawRequest, "");
  EXPECT_EQ(r.RawResponse, "");
  EXPECT_EQ(trimString(3, "abc"), "abc");
}

TEST(AnalyticsRecordTest, SetExpiry) {
  struct Case {
    int64_t seconds;
    // The default of 36,500 days is 3,153,600,000 seconds, more than 32 bits with a sign can hold,
    // so the product is computed in 64 bits. The negative case expects an expiry in the past, not
    // the default.
    int64_t want;
  } cases[] = {{0, int64_t(36500) * 86400}, {60, 60}, {-3600, -3600}};
  for (const auto& c : cases) {
    AnalyticsRecord r;
    // Reading the clock before and after the call brackets the time used inside SetExpiry, so the
    // test holds even if a second passes in between.
    int64_t before = base::Time::Now().Unix();
    r.SetExpiry(c.seconds);
    int64_t after = base::Time::Now().Unix();
    EXPECT_GE(r.ExpireAt.Unix(), before + c.want) << c.seconds;
    EXPECT_LE(r.ExpireAt.Unix(), after + c.want) << c.seconds;
  }
}

TEST(AnalyticsRecordTest, CSVHeaderAndLine) {
  AnalyticsRecord r = testing::FullRecord();
  auto names = r.GetFieldNames();
  auto values = r.GetLineValues();
  ASSERT_EQ(names.size(), 42u);
  ASSERT_EQ(values.size(), 42u);
  std::vector<std::pair<std::string, std::string>> want = {
      {"Method", "POST"},
      {"ContentLength", "512"},
      {"Month", "December"},
      {"ResponseCode", "502"},
      {"TimeStamp", "2026-12-15 10:37:12.12 +0230 +0230"},
      {"GeoData.Country.ISOCode", "GB"},
      {"GeoData.City.GeoNameID", "2643743"},
      {"GeoData.City.Names", "de:London;en:London;ru:Лондон"},
      {"GeoData.Location.Latitude", "51.5142"},
      {"GeoData.Location.Longitude", "-0.0931"},
      {"GeoData.Location.TimeZone", "Europe/London"},
      {"NetworkStats.ClosedConnection", "2"},
      {"Latency.Gateway", "10"},
      {"Tags", "a.b;key-123;org-x"},
      {"TrackPath", "true"},
      {"ExpireAt", "2027-01-14 10:37:12.999999999 +0000 UTC"},
      {"ApiSchema", "type Query { users: [User] }"},
      {"ListenPath", "/v1/"},
  };
  for (const auto& [name, value] : want) {
    // Finds each value through its header's position, which tests that names and values line up as
    // well as the text itself.
    auto it = std::find(names.begin(), names.end(), name);
    ASSERT_NE(it, names.end()) << name;
    EXPECT_EQ(values[it - names.begin()], value) << name;
  }
  // Index 22 is the first after the record's own leading fields, and 41 is the last of the 42;
  // both pin where the parts are inserted.
  EXPECT_EQ(names[22], "GeoData.Country.ISOCode");
  EXPECT_EQ(names[41], "ListenPath");

  AnalyticsRecord n = testing::NetworkOnlyRecord();
  // Month 0 lies outside the calendar and must come out as text at index 7. The other indexes are
  // the response code (10), city names (24), tags (35) and TrackPath (37); absent names and tags
  // give empty cells, not missing ones.
  n.Month = 0;
  auto nv = n.GetLineValues();
  EXPECT_EQ(nv[7], "%!Month(0)");
  EXPECT_EQ(nv[10], "-1");
  EXPECT_EQ(nv[24], "");
  EXPECT_EQ(nv[35], "");
  EXPECT_EQ(nv[37], "false");
  EXPECT_EQ(AnalyticsRecord{}.GetLineValues()[12], "0001-01-01 00:00:00 +0000 UTC");
}

TEST(AnalyticsRecordTest, RemoveIgnoredFields) {
  // Installed before the first call, so the empty check and the later count of three cover every
  // error line logged from here on.
  testing::LogCapture capture(::norq::logger::Level::kError);
  AnalyticsRecord r = testing::FullRecord();
  // Names are JSON keys, and a key of a struct part such as geo resets the whole part, its nested
  // map included.
  r.RemoveIgnoredFields({"geo", "api_key", "graphql_stats"});
  EXPECT_EQ(r.Geo.Country.ISOCode, "");
  EXPECT_TRUE(r.Geo.City.Names.IsNil());
  EXPECT_EQ(r.APIKey, "");
  EXPECT_FALSE(r.GraphQLStats.IsGraphQL);
  EXPECT_EQ(r.APIID, "api-1");
  EXPECT_TRUE(capture.Lines().empty());

  AnalyticsRecord before = testing::FullRecord();
  AnalyticsRecord s = before;
  // The match is exact and top-level only: a different case, a path into a part and a C++ field
  // name all miss. Each miss logs one line and changes nothing, which gives the count of three
  // below.
  s.RemoveIgnoredFields({"Geo", "geo.country", "APIKey"});
  EXPECT_EQ(s.Geo.Country.ISOCode, "GB");
  EXPECT_EQ(s.APIKey, "key-1");
  EXPECT_TRUE(capture.Has("Error looking for field + Geo in AnalyticsRecord struct: not found."));
  EXPECT_TRUE(capture.Has("geo.country"));
  EXPECT_EQ(capture.Lines().size(), 3u);

  s.RemoveIgnoredFields({"-"});
  EXPECT_EQ(s.CollectionName, "");
}

TEST(NetworkStatsTest, FlushTakesEveryIncrementOnce) {
  NetworkStats stats;
  // A plain write is enough here, because the adding thread has not started yet.
  stats.BytesIn = 5;
  std::atomic<bool> stop{false};
  std::thread adder([&] {
    // BytesIn is an ordinary integer, so the concurrent additions go through atomic_ref while the
    // main thread flushes.
    for (int i = 0; i < 100000; ++i) std::atomic_ref<int64_t>(stats.BytesIn).fetch_add(1);
    stop = true;
  });
  int64_t taken = 0;
  while (!stop) taken += stats.Flush().BytesIn;
  adder.join();
  // Needed after the join: additions made between the loop's last Flush and the setting of stop
  // are still in the counter. The total is then the initial 5 plus 100,000, with nothing lost or
  // taken twice.
  taken += stats.Flush().BytesIn;
  EXPECT_EQ(taken, 100005);
  EXPECT_EQ(stats.BytesIn, 0);
}

}  // namespace
}  // namespace norq::analytics
