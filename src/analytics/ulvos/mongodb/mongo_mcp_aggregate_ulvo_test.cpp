/*
 * Checks the per-API MCP aggregates at two levels. The first test builds an update document in
 * memory and looks at its keys, so it needs no database. The fixture's tests drive the writer
 * against a real MongoDB server and check the outcome through a second connection, which counts
 * matching documents. They depend on NORQ_TEST_MONGO_URL and are skipped, or fail on request, when
 * it is unset.
 */
#include "analytics/ulvos/mongodb/mongo_mcp_aggregate_ulvo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "analytics/logger/log.h"
#include "analytics/ulvos/mongodb/mongo_ulvo.h"

namespace norq::analytics::ulvos::mongodb {
namespace {

using persistent::model::DBM;
using reflect::Dynamic;

// An empty result means that no server is configured, which SetUp tests for. The path added to the
// address selects the database, so the variable must hold an address without one.
std::string MCPAggregateStandinURL() {
  const char* url = std::getenv("NORQ_TEST_MONGO_URL");
  return url == nullptr ? "" : std::string(url) + "/norq_ulvos_mcp_aggregate_test";
}

// Each call has the same primitive type and name, so calls differ only in organisation, API,
// method and response code. That lets a test predict which counters run together and which stay
// apart.
AnalyticsRecord MCPCall(std::string org, std::string api, std::string method, int64_t code) {
  AnalyticsRecord r;
  r.OrgID = std::move(org);
  r.APIID = std::move(api);
  r.ResponseCode = code;
  r.TimeStamp = base::Time::Now();
  r.MCPStats.IsMCP = true;
  r.MCPStats.JSONRPCMethod = std::move(method);
  r.MCPStats.PrimitiveType = "tool";
  r.MCPStats.PrimitiveName = "weather";
  return r;
}

// Gives the document under one update operator. A missing operator, or a value of another kind,
// yields a shared empty document, so callers can search the result without a null check. The
// reference points into update, which must outlive it.
const DBM& Ops(const DBM& update, const char* op) {
  static const DBM empty;
  auto it = update.find(op);
  if (it == update.end() || it->second.As<DBM>() == nullptr) return empty;
  return *it->second.As<DBM>();
}

// Three failing calls and one good one share an organisation and API, so they fold into one
// aggregate with two methods.
TEST(AddMCPDimensionUpdatesTest, AllErrorsGiveNoMinimumAndValuesAreEscaped) {
  std::vector<AnalyticsRecord> records;
  for (int i = 0; i < 3; ++i) records.push_back(MCPCall("org", "api", "tools.call", 500));
  records.push_back(MCPCall("org", "api", "$list", 200));
  auto perAPI = AggregateMCPData(records, "unit-test-bucket", 60);
  ASSERT_EQ(perAPI.size(), 1u);
  MCPRecordAggregate aggregate = perAPI.begin()->second;
  // The order matters: AsChange creates the update, and the MCP dimensions are then added to its
  // operators.
  DBM update = aggregate.AsChange();
  addMCPDimensionUpdates(aggregate, update);

  const DBM& inc = Ops(update, "$inc");
  const DBM& min = Ops(update, "$min");
  // A dotted path is one flat key of the operator's document, so a single find reaches it without
  // walking nested documents. Null means the key is absent.
  auto at = [](const DBM& doc, const std::string& key) -> const int64_t* {
    auto it = doc.find(key);
    return it == doc.end() ? nullptr : it->second.As<int64_t>();
  };
  // A method name with a dot stays one key instead of nesting documents.
  const std::string failing = "methods.tools\\u2ecall.";
  ASSERT_NE(at(inc, failing + "hits"), nullptr);
  EXPECT_EQ(*at(inc, failing + "hits"), 3);
  EXPECT_EQ(*at(inc, failing + "errortotal"), 3);
  EXPECT_EQ(*at(inc, failing + "errormap.500"), 3);
  // A minimum comes from successful calls only. With three errors and no success there is none,
  // and the key must be left out rather than sent with a made-up value.
  EXPECT_EQ(min.find(failing + "minlatency"), min.end());
  EXPECT_EQ(inc.find(failing + "bytesin"), inc.end()) << "MCP dimensions carry no byte counts";

  // A leading "$" cannot become an operator.
  const std::string ok = "methods.\\u24list.";
  ASSERT_NE(at(inc, ok + "hits"), nullptr);
  EXPECT_EQ(*at(inc, ok + "success"), 1);
  EXPECT_NE(min.find(ok + "minlatency"), min.end());
  // Both methods used the same primitive, so its counter is 3 failing + 1 good = 4. The key under
  // "names" joins type and name with an underscore.
  EXPECT_EQ(*at(inc, "primitives.tool.hits"), 4);
  EXPECT_EQ(*at(inc, "names.tool_weather.hits"), 4);
}

// Holds a direct connection to the test database, separate from the writer's, for clean-up and
// counting.
class MCPMongoAggregateUlvoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (MCPAggregateStandinURL().empty()) {
      const char* req = std::getenv("NORQ_TEST_REQUIRE_SERVICES");
      // With NORQ_TEST_REQUIRE_SERVICES=1 a missing server is a failure, so a run that is meant to
      // have one cannot pass by skipping.
      if (req != nullptr && std::string(req) == "1") FAIL() << "NORQ_TEST_MONGO_URL unset";
      GTEST_SKIP() << "NORQ_TEST_MONGO_URL is not set (run scripts/test-services start)";
    }
    // Unique per run, so that this test's documents in the shared mixed
    // collection are its own: that collection is never dropped, since the
    // tests of other processes write to it at the same time.
    org_ = "mcporg" + std::to_string(getpid()) + "t" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    analytics::logger::Log().SetOutput([](std::string_view) {});
    persistent::ClientOpts opts;
    opts.ConnectionString = MCPAggregateStandinURL();
    opts.Type = persistent::kMongoGo;
    ASSERT_FALSE(persistent::NewPersistentStorage(opts, &store_));
    // Only the organisation's own collection is listed for dropping, both before and after the
    // test. Drop errors are ignored.
    drop_ = {kMCPAggregateCollectionPrefix + org_};
    for (const std::string& name : drop_) {
      dbObject row{name};
      (void)store_->Drop(base::Context(), &row);
    }
  }
  // GoogleTest runs this even when SetUp skipped or failed, so store_ may still be null.
  void TearDown() override {
    for (const std::string& name : drop_) {
      dbObject row{name};
      if (store_) (void)store_->Drop(base::Context(), &row);
    }
    analytics::logger::Log().SetOutput(nullptr);
  }
  // A failed count is recorded as a test failure and reads as 0.
  int64_t Count(const std::string& collection, const DBM& filter) {
    dbObject row{collection};
    int64_t n = 0;
    EXPECT_FALSE(store_->Count(base::Context(), &row, {filter}, &n));
    return n;
  }

  std::string org_;
  std::vector<std::string> drop_;
  std::shared_ptr<persistent::PersistentStorage> store_;
};

// Two APIs appear in three MCP calls, api1 twice, and a fourth record is not MCP. The batch is
// written twice, so a correct upsert leaves two documents in each collection, not four.
TEST_F(MCPMongoAggregateUlvoTest, OneDocumentPerAPIInEachCollection) {
  MCPMongoAggregateUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(
      Dynamic::Object{{"mongo_url", Dynamic::Of(MCPAggregateStandinURL() + "?appname=mcp" + org_)},
                      {"use_mixed_collection", Dynamic::Of(true)}})));
  Batch batch = {Dynamic::Of(MCPCall(org_, "api1", "tools/call", 200)),
                 Dynamic::Of(MCPCall(org_, "api2", "tools/call", 200)),
                 Dynamic::Of(MCPCall(org_, "api1", "tools/list", 200))};
  AnalyticsRecord plain;
  plain.OrgID = org_;
  plain.APIID = "api3";
  plain.ResponseCode = 200;
  plain.TimeStamp = base::Time::Now();
  batch.push_back(Dynamic::Of(plain));
  ASSERT_FALSE(w.WriteData(base::Context(), batch));
  ASSERT_FALSE(w.WriteData(base::Context(), batch));

  for (const std::string& collection :
       {kMCPAggregateCollectionPrefix + org_, std::string(kMCPAggregateMixedCollection)}) {
    // The mixed collection also holds other runs' documents, so each count is narrowed to this
    // run's organisation.
    const DBM mine{{"orgid", Dynamic::Of(org_)}};
    EXPECT_EQ(Count(collection, mine), 2) << collection << ": the non-MCP record is left out";
    for (const char* api : {"api1", "api2"}) {
      DBM byAPI = mine;
      byAPI["owner_apiid"] = Dynamic::Of(std::string(api));
      EXPECT_EQ(Count(collection, byAPI), 1) << collection << " " << api;
    }
    // The second batch added to the first.
    DBM added = mine;
    // For api1 each batch brings one tools/call and one tools/list. After two batches the method
    // has 1 x 2 = 2 hits and the total is 2 x 2 = 4. Here the dots do walk nested fields of the
    // stored document.
    added["owner_apiid"] = Dynamic::Of(std::string("api1"));
    added["methods.tools/call.hits"] = Dynamic::Of(int64_t(2));
    added["total.hits"] = Dynamic::Of(int64_t(4));
    EXPECT_EQ(Count(collection, added), 1) << collection;
  }
}

TEST_F(MCPMongoAggregateUlvoTest, RefusesBadSettingsAndOrganisationIds) {
  MCPMongoAggregateUlvo w;
  EXPECT_TRUE(w.Init(Dynamic::Of(std::string("not settings"))));
  ASSERT_FALSE(
      w.Init(Dynamic::Of(Dynamic::Object{{"mongo_url", Dynamic::Of(MCPAggregateStandinURL())}})));
  // Aggregation accepts this identifier and returns an entry, so the refusal checked next is the
  // writer's own. The dot and the dollar sign are what make it unfit for a collection name.
  auto perAPI = AggregateMCPData({MCPCall("x.$cmd", "api", "m", 200)}, "refuse-bucket", 60);
  ASSERT_EQ(perAPI.size(), 1u);
  EXPECT_TRUE(w.DoMCPAggregatedWriting(base::Context(), perAPI.begin()->second, false));
  perAPI.begin()->second.AnalyticsRecordAggregate.OrgID.clear();
  EXPECT_TRUE(w.DoMCPAggregatedWriting(base::Context(), perAPI.begin()->second, false));
}

}  // namespace
}  // namespace norq::analytics::ulvos::mongodb
