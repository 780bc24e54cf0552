// The hybrid exporter against a second bridge: the built vorl-norq with a
// MongoDB master store (the stand-in) and the test Redis, and
// forward_analytics_to_ulvo off, so that what the exporter purges lands in
// the raw collection, and its aggregates in the organisation's aggregate
// collection, through the bridge's own analytics intake.
#include <gtest/gtest.h>
#include <mongoc/mongoc.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analytics/analytics_record.h"
#include "analytics/ulvos/exporters/hybrid.h"
#include "testing_control_plane_seed.h"
#include "testing_serving_process.h"

namespace norq::e2e {
namespace {

using reflect::Dynamic;

std::string HybridOrgID(int n) { return ProcessObjectID("5f6a", n); }

// The relaxed extended JSON of every document of a collection.
std::string CollectionText(const std::string& db_url, const std::string& database,
                           const std::string& collection) {
  // A URL the driver cannot parse gives no client; the text is then empty, just as for a
  // collection without documents.
  mongoc_client_t* client = mongoc_client_new(db_url.c_str());
  if (!client) return "";
  mongoc_collection_t* c =
      mongoc_client_get_collection(client, database.c_str(), collection.c_str());
  // An empty filter matches every document.
  bson_t filter = BSON_INITIALIZER;
  mongoc_cursor_t* cursor = mongoc_collection_find_with_opts(c, &filter, nullptr, nullptr);
  std::string out;
  const bson_t* doc = nullptr;
  while (mongoc_cursor_next(cursor, &doc)) {
    // The cursor owns doc only until its next step, so each document is turned into text inside
    // the loop. The text is a separate allocation that bson_free has to release.
    char* text = bson_as_relaxed_extended_json(doc, nullptr);
    out += text;
    out += "\n";
    bson_free(text);
  }
  // The cursor and the collection were made from the client, so they go before it.
  mongoc_cursor_destroy(cursor);
  bson_destroy(&filter);
  mongoc_collection_destroy(c);
  mongoc_client_destroy(client);
  return out;
}

// Each test gets a bridge process of its own on a fresh port, with both organisations and the
// login key seeded before it starts. The process id in the database name, keys and API names keeps
// parallel runs apart on shared services.
class HybridUlvoE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    redis_ = Env("NORQ_TEST_REDIS_ADDR");
    mongo_ = Env("NORQ_TEST_MONGO_URL");
    // Without the services a test is skipped, unless NORQ_TEST_REQUIRE_SERVICES is set, which
    // turns the skip into a failure.
    if (redis_.empty() || mongo_.empty()) {
      if (!Env("NORQ_TEST_REQUIRE_SERVICES").empty()) FAIL() << "test services are not set";
      GTEST_SKIP() << "NORQ_TEST_REDIS_ADDR or NORQ_TEST_MONGO_URL is not set";
    }
    id_ = std::to_string(::getpid());
    org_ = HybridOrgID(1);
    other_org_ = HybridOrgID(2);
    database_ = "norq_e2e_hybrid_" + id_;
    seed_ = std::make_unique<ControlPlaneSeed>(mongo_, redis_, database_);
    for (const std::string& org : {org_, other_org_}) {
      ASSERT_TRUE(seed_->Insert("vorl_organisations",
                                R"({"_id":{"$oid":")" + org + R"("},"hybrid_enabled":true})"));
    }
    // This ties the exporter's api_key to org_, the one organisation whose records it may send.
    // The key expires after 600 seconds, so a test has to end within that time.
    seed_->Redis({"SET", "vorl-admin-api-" + Key(),
                  R"({"UserData":{"org_id":")" + org_ + R"(","id":"u1"}})", "EX", "600"});
    port_ = FreePort();
    std::string config = ServerConfig(port_);
    // Cuts everything from the last "analytics" member on, the closing brace of the whole config
    // included; hence the text added below ends in two braces, one for the new section and one for
    // the config. ServerConfig must contain that exact text: otherwise rfind gives npos and resize
    // throws.
    config.resize(config.rfind(", \"analytics\""));
    config += R"(, "forward_analytics_to_ulvo": false, "analytics": {"type": "mongo",)"
              R"( "connection_string": ")" +
              seed_->ConnectionString() + R"("}})";
    process_ =
        std::make_unique<ServingProcess>(config, std::vector<std::string>{"VORL_LOGLEVEL=info"});
    // The tests dial the port directly, so none may begin before the bridge reports that it is
    // starting its RPC server.
    ASSERT_FALSE(process_->WaitForLine({"Starting RPC server"}, std::chrono::seconds(30)).empty())
        << process_->Log();
  }
  void TearDown() override {
    // The bridge is let go before its keys are deleted and before the seed that holds its data.
    // After a skip both pointers are still null, hence the check on seed_.
    process_.reset();
    if (seed_) {
      seed_->Redis({"EVAL",
                    "for _,k in ipairs(redis.call('KEYS', ARGV[1])) do redis.call('DEL', k) end",
                    "0", "*" + id_ + "*"});
    }
    seed_.reset();
  }

  std::string Key() const { return "e2e-hybrid-" + id_; }
  // Only the aggregated flag differs between the two modes; address and key are the same, so both
  // reach this test's bridge as the same login.
  Dynamic Settings(bool aggregated) const {
    return Dynamic::Of(Dynamic::Object{
        {"connection_string", Dynamic::Of(LoopbackAddr(port_))},
        {"api_key", Dynamic::Of(Key())},
        {"call_timeout", Dynamic::Of(int64_t(20))},
        {"aggregated", Dynamic::Of(aggregated)},
    });
  }
  analytics::AnalyticsRecord Record(const std::string& api, const std::string& org = "") const {
    analytics::AnalyticsRecord r;
    // An empty org stands for org_, the login's own organisation.
    r.OrgID = org.empty() ? org_ : org;
    r.APIID = api;
    r.Path = "/p";
    r.ResponseCode = 200;
    r.TimeStamp = base::Time::Now().UTC();
    return r;
  }
  // Waits for a document that mentions want in the collection.
  std::string WaitFor(const std::string& collection, const std::string& want) const {
    std::string docs;
    // Sleeps before each read and gives up after 100 rounds of 200 ms, about 20 seconds. The last
    // text read is returned either way, so callers must look for want themselves. An empty want is
    // found at once and nothing is read.
    for (int i = 0; i < 100 && docs.find(want) == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      docs = CollectionText(mongo_, database_, collection);
    }
    return docs;
  }

  std::string redis_, mongo_, id_, org_, other_org_, database_;
  uint16_t port_ = 0;
  std::unique_ptr<ControlPlaneSeed> seed_;
  std::unique_ptr<ServingProcess> process_;
};

TEST_F(HybridUlvoE2ETest, RawAndAggregatedBatchesReachTheBridge) {
  const std::string raw_api = "api-raw-" + id_;
  const std::string agg_api = "api-agg-" + id_;
  {
    // An Error converts to true when it holds a failure, so ASSERT_FALSE here means that the call
    // succeeded.
    analytics::ulvos::exporters::HybridUlvo raw;
    ASSERT_FALSE(raw.Init(Settings(false))) << process_->Log();
    ASSERT_FALSE(raw.WriteData(base::Context(),
                               {Dynamic::Of(Record(raw_api)), Dynamic::Of(Record(raw_api))}))
        << process_->Log();
    ASSERT_FALSE(raw.Shutdown());
  }
  {
    analytics::ulvos::exporters::HybridUlvo aggregated;
    ASSERT_FALSE(aggregated.Init(Settings(true))) << process_->Log();
    ASSERT_FALSE(aggregated.WriteData(base::Context(), {Dynamic::Of(Record(agg_api))}))
        << process_->Log();
    ASSERT_FALSE(aggregated.Shutdown());
  }
  const std::string docs = WaitFor("vorl_analytics", raw_api);
  EXPECT_NE(docs.find(raw_api), std::string::npos) << docs << process_->Log();
  // Both batches were written before the wait began, and the raw collection must hold only the
  // first: the aggregated exporter's API may not turn up here.
  EXPECT_EQ(docs.find(agg_api), std::string::npos) << docs;
  const std::string aggregates = WaitFor("z_vorl_analyticz_aggregate_" + org_, agg_api);
  EXPECT_NE(aggregates.find(agg_api), std::string::npos) << aggregates << process_->Log();
}

// The bridge keeps only the organisation the exporter's key logged in as:
// another organisation's records are not sent and the batch fails with
// their count, while the login's own reach the bridge.
TEST_F(HybridUlvoE2ETest, OnlyTheLoginsOrganisationIsSent) {
  const std::string own_api = "api-own-" + id_;
  const std::string other_api = "api-other-" + id_;
  // Both rounds use the same API names but look in different collections, so what the raw round
  // stored cannot satisfy the wait of the aggregated one.
  for (bool aggregated : {false, true}) {
    SCOPED_TRACE(aggregated ? "aggregated" : "raw");
    analytics::ulvos::exporters::HybridUlvo w;
    ASSERT_FALSE(w.Init(Settings(aggregated))) << process_->Log();
    // One record of the login's organisation and two of the other: the error counts 2, and the one
    // that was allowed must still arrive although WriteData reports a failure.
    base::Error err = w.WriteData(
        base::Context(), {Dynamic::Of(Record(own_api)), Dynamic::Of(Record(other_api, other_org_)),
                          Dynamic::Of(Record(other_api, other_org_))});
    EXPECT_EQ(err.Message(),
              "2 analytics records of organisations other than the login's were not sent");
    ASSERT_FALSE(w.Shutdown());
    const std::string collection =
        aggregated ? "z_vorl_analyticz_aggregate_" + org_ : std::string("vorl_analytics");
    const std::string docs = WaitFor(collection, own_api);
    EXPECT_NE(docs.find(own_api), std::string::npos) << docs << process_->Log();
    EXPECT_EQ(docs.find(other_api), std::string::npos) << docs;
  }
  // Aggregates are kept in a collection per organisation, so a leak would show under the other
  // organisation's name and not in the collection searched above.
  EXPECT_EQ(CollectionText(mongo_, database_, "z_vorl_analyticz_aggregate_" + other_org_), "");
  EXPECT_EQ(CollectionText(mongo_, database_, "vorl_analytics").find(other_api), std::string::npos);
}

TEST_F(HybridUlvoE2ETest, UnknownKeyIsRefused) {
  const analytics::ulvos::exporters::RetryFunc saved = analytics::ulvos::exporters::retryAndLog;
  analytics::ulvos::exporters::retryAndLog = [](const std::function<base::Error()>& op,
                                                const std::string&,
                                                const ::norq::logger::Entry&) { return op(); };
  analytics::ulvos::exporters::HybridUlvo w;
  Dynamic::Object settings = *Settings(false).As<Dynamic::Object>();
  // Nothing seeds this key in Redis, while the address stays valid, so the failure has to come
  // from the login and not from the connection.
  settings["api_key"] = Dynamic::Of("unknown-" + Key());
  EXPECT_TRUE(base::Is(w.Init(Dynamic::Of(settings)), analytics::ulvos::exporters::ErrRPCLogin))
      << process_->Log();
  // The global outlives the test, so it is put back for later ones. The check above is an EXPECT,
  // which lets control get here even when it fails.
  analytics::ulvos::exporters::retryAndLog = saved;
}

}  // namespace
}  // namespace norq::e2e
