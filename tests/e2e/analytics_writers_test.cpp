// Analytics pushed by a gateway reaching the database writers end to end:
// with a MongoDB master store and forward_analytics_to_ulvo off, the
// records of "PurgeAnalyticsData" land in the raw, per-organisation and
// aggregate collections of the MongoDB stand-in, not in the Redis hand-off
// list, and another organisation's records land nowhere.
#include <gtest/gtest.h>
#include <mongoc/mongoc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing_control_plane_seed.h"
#include "testing_gateway_process.h"
#include "testing_serving_process.h"

namespace norq::e2e {
namespace {

std::string OrgID(int n) { return ProcessObjectID("5f4f", n); }
const std::string kOrg = OrgID(1);
const std::string kOtherOrg = OrgID(2);

// Every document of a collection as relaxed extended JSON, one a line.
std::string Documents(const std::string& db_url, const std::string& database,
                      const std::string& collection) {
  // A URL the driver cannot parse gives a null client, and the caller then sees the same empty
  // string as for an empty collection.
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
    // The document belongs to the cursor and is valid only until the next step, while the text is
    // allocated for the caller: it is copied into out and then released with bson_free.
    char* text = bson_as_relaxed_extended_json(doc, nullptr);
    out += text;
    out += "\n";
    bson_free(text);
  }
  // The cursor and the collection were made from the client, so they are destroyed before it.
  mongoc_cursor_destroy(cursor);
  bson_destroy(&filter);
  mongoc_collection_destroy(c);
  mongoc_client_destroy(client);
  return out;
}

class AnalyticsWritersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    redis_ = Env("NORQ_TEST_REDIS_ADDR");
    mongo_ = Env("NORQ_TEST_MONGO_URL");
    if (redis_.empty() || mongo_.empty()) {
      if (!Env("NORQ_TEST_REQUIRE_SERVICES").empty()) FAIL() << "test services are not set";
      GTEST_SKIP() << "NORQ_TEST_REDIS_ADDR or NORQ_TEST_MONGO_URL is not set";
    }
    if (!HaveGateway()) GTEST_SKIP() << kNoGateway;
    id_ = std::to_string(::getpid());
    database_ = "norq_e2e_writers_" + id_;
    seed_ = std::make_unique<ControlPlaneSeed>(mongo_, redis_, database_);
    // Both organisations are stored alike and hybrid-enabled, so a missing or disabled
    // organisation cannot be why the other one's record is dropped. Only kOrg gets an API key.
    for (const std::string& org : {kOrg, kOtherOrg}) {
      ASSERT_TRUE(seed_->Insert("vorl_organisations",
                                R"({"_id":{"$oid":")" + org + R"("},"hybrid_enabled":true})"));
    }
    seed_->Redis({"SET", "vorl-admin-api-" + Key(),
                  R"({"UserData":{"org_id":")" + kOrg + R"(","id":"u1"}})", "EX", "600"});
    port_ = FreePort();
    std::string config = ServerConfig(port_);
    // Drops the last "analytics" member and everything after it, including the closing brace,
    // which the appended text puts back.
    config.resize(config.rfind(", \"analytics\""));
    config += R"(, "forward_analytics_to_ulvo": false, "analytics": {"type": "mongo",)"
              R"( "connection_string": ")" +
              seed_->ConnectionString() + R"("}})";
    process_ =
        std::make_unique<ServingProcess>(config, std::vector<std::string>{"VORL_LOGLEVEL=info"});
  }
  void TearDown() override {
    // The process goes before its Redis keys are deleted, so that it cannot write new ones after
    // the clean-up.
    process_.reset();
    if (seed_) {
      // The script takes no KEYS, hence the "0"; the pattern arrives as ARGV[1] and picks the keys
      // whose names contain this run's process id.
      seed_->Redis({"EVAL",
                    "for _,k in ipairs(redis.call('KEYS', ARGV[1])) do redis.call('DEL', k) end",
                    "0", "*" + id_ + "*"});
    }
    seed_.reset();
  }
  std::string Key() const { return "e2e-writers-" + id_; }
  std::string Docs(const std::string& collection) const {
    return Documents(mongo_, database_, collection);
  }

  std::string redis_, mongo_, id_, database_;
  uint16_t port_ = 0;
  std::unique_ptr<ControlPlaneSeed> seed_;
  std::unique_ptr<ServingProcess> process_;
};

TEST_F(AnalyticsWritersTest, RecordsLandInTheWritersCollections) {
  const std::string own_api = "api-own-" + id_;
  const std::string other_api = "api-other-" + id_;
  // Records differ only in API and organisation, so path, status or time cannot explain why one is
  // stored and another is not.
  auto record = [](const std::string& api, const std::string& org) {
    return R"({"api_id":")" + api + R"(","org_id":")" + org +
           R"(","path":"/p","response_code":200,"timestamp":"2026-01-02T03:04:05Z"})";
  };
  // Two records belong to the logged-in organisation and one to the other. The expected answer
  // carries no error, so the foreign record is left out without the gateway being told.
  const std::string batch = "[" + record(own_api, kOrg) + "," + record(own_api, kOrg) + "," +
                            record(other_api, kOtherOrg) + "]";
  const std::string client = "writers-" + id_;
  // Calls on one connection run at once, so the login goes first on its own.
  for (const auto& [call, want] : std::vector<std::pair<std::string, std::string>>{
           {"1:.Login:str=" + Key(), "1|bool:true||"},
           {"1:.PurgeAnalyticsData:str=" + batch, "1|<nil>||"}}) {
    // Each call is a gateway run of its own; the shared client id is what ties the purge to the
    // login before it.
    GatewayRun run = RunGateway({"-addr", LoopbackAddr(port_), "-preamble", "-id", client,
                                 "-dial-wait", "60s", "-timeout", "20s", call});
    ASSERT_EQ(run.status, 0);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines[0], want);
  }

  // The raw writer, the per-organisation (selective) writer and the
  // aggregate writer.
  for (const std::string& collection : {std::string("vorl_analytics"), "z_vorl_analyticz_" + kOrg,
                                        "z_vorl_analyticz_aggregate_" + kOrg}) {
    std::string docs;
    // Polls because the records may land after the answer: 50 tries of 200 ms allow about ten
    // seconds for each collection, and the loop ends as soon as the own API id shows up.
    for (int i = 0; i < 50 && docs.find(own_api) == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      docs = Docs(collection);
    }
    EXPECT_NE(docs.find(own_api), std::string::npos) << collection << ": " << docs;
    // Checked on the same text in which the own records were looked for, so an empty collection
    // does not pass unnoticed as a clean one.
    EXPECT_EQ(docs.find(other_api), std::string::npos) << collection << ": " << docs;
  }
  // Read only after the poll of all three collections above; checked earlier, these could be empty
  // merely because nothing had been written yet.
  EXPECT_EQ(Docs("z_vorl_analyticz_" + kOtherOrg), "");
  EXPECT_EQ(Docs("z_vorl_analyticz_aggregate_" + kOtherOrg), "");
  // The list's name carries no process id, so it may hold entries from elsewhere. The check
  // therefore looks for this run's API id and does not expect an empty list.
  const std::string list = seed_->Redis({"LRANGE", "analytics-vorl-system-analytics", "0", "-1"});
  EXPECT_EQ(list.find(own_api), std::string::npos) << list;
}

}  // namespace
}  // namespace norq::e2e
