// What the real vorl-norq answers a gateway (the Go stand-in) whose
// analytics the PostgreSQL master store cannot take: ready-made
// aggregates whose table was dropped under the running process are
// answered an error, not success; with table sharding, a raw batch spread
// over a thousand days outside the day tables' window is refused, and no
// day table is made for it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/duration.h"
#include "base/time.h"
#include "testing_control_plane_seed.h"
#include "testing_gateway_process.h"
#include "testing_postgres_schema.h"
#include "testing_serving_process.h"

namespace norq::e2e {
namespace {

constexpr char kOrg[] = "5e5e00000000000000000b01";

class AnalyticsRefusalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Env("NORQ_TEST_REDIS_ADDR").empty() || Env("NORQ_TEST_PG_HOST").empty()) {
      if (!Env("NORQ_TEST_REQUIRE_SERVICES").empty()) FAIL() << "test services are not set";
      GTEST_SKIP() << "NORQ_TEST_REDIS_ADDR or NORQ_TEST_PG_HOST is not set";
    }
    if (!HaveGateway()) GTEST_SKIP() << kNoGateway;
    schema_ = std::make_unique<PostgresSchema>("refusals");
    ASSERT_TRUE(schema_->Made());
    // The organisation row must exist before the process starts, since the API key seeded below
    // names this organisation as its owner.
    ASSERT_TRUE(schema_->Run(
        "CREATE TABLE vorl_organisations (_id varchar(24) PRIMARY KEY, hybrid_enabled boolean);"
        "INSERT INTO vorl_organisations VALUES ('" +
        std::string(kOrg) + "', true);"));
    id_ = std::to_string(::getpid());
    redis_ = std::make_unique<ControlPlaneSeed>("", Env("NORQ_TEST_REDIS_ADDR"), "");
    // The key expires after 600 seconds, so a run that dies before TearDown leaves it behind only
    // briefly.
    redis_->Redis({"SET", "vorl-admin-api-" + Key(),
                   R"({"UserData":{"org_id":")" + std::string(kOrg) + R"("}})", "EX", "600"});
  }
  void TearDown() override {
    process_.reset();
    // gtest runs TearDown even after SetUp skipped or failed, and redis_ is then still null.
    if (redis_) {
      redis_->Redis({"DEL", "vorl-admin-api-" + Key(), "vorl-kesp-sessions." + Client()});
    }
  }

  std::string Key() const { return "e2e-refusals-" + id_; }
  std::string Client() const { return "refusals-" + id_; }

  void Start(bool sharding) {
    port_ = FreePort();
    std::string config = ServerConfig(port_);
    // Cuts the generated JSON at its last "analytics" member, closing brace included; the text
    // appended next supplies a new member and the final brace.
    config.resize(config.rfind(", \"analytics\""));
    config += R"(, "analytics": {"type": "postgres", "connection_string": ")" +
              schema_->ScopedDSN() + R"(", "table_sharding": )" + (sharding ? "true" : "false") +
              R"(}, "forward_analytics_to_ulvo": false})";
    process_ = std::make_unique<ServingProcess>(config);
    ASSERT_TRUE(WaitListening(port_, std::chrono::seconds(60))) << process_->Log();
    // Call starts a gateway run of its own without logging in, so it relies on this login having
    // been made under the same Client() id.
    GatewayRun login = RunGateway(
        {"-addr", LoopbackAddr(port_), "-preamble", "-id", Client(), "1:.Login:str=" + Key()});
    // An answer line reads call id, result, error, each ended by a bar: here call 1 returned true
    // with an empty error.
    ASSERT_EQ(login.lines, std::vector<std::string>{"1|bool:true||"}) << process_->Log();
  }
  // The answer line of one call on the logged-in connection.
  std::string Call(const std::string& function, const std::string& data) {
    GatewayRun run = RunGateway({"-addr", LoopbackAddr(port_), "-preamble", "-id", Client(),
                                 "-timeout", "60s", "1:." + function + ":str=" + data});
    EXPECT_EQ(run.status, 0);
    return run.lines.empty() ? "" : run.lines[0];
  }
  // Trailing newlines are stripped so that a single count compares equal to plain "1". A failing
  // query marks the test failed but does not stop it.
  std::string SQL(const std::string& query) {
    std::string out;
    EXPECT_TRUE(schema_->Run(query, &out)) << query;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // The count is limited to this test's own schema, so tables that other runs make in the same
  // database do not disturb it.
  std::string Tables(const std::string& like) {
    return SQL("SELECT count(*) FROM information_schema.tables WHERE table_schema = '" +
               schema_->Name() + "' AND table_name LIKE '" + like + "'");
  }

  std::string id_;
  uint16_t port_ = 0;
  std::unique_ptr<PostgresSchema> schema_;
  std::unique_ptr<ControlPlaneSeed> redis_;
  std::unique_ptr<ServingProcess> process_;
};

std::string Timestamp(base::Duration from_now) {
  return base::Time::Now().Add(from_now).UTC().FormatRFC3339Nano();
}

TEST_F(AnalyticsRefusalsTest, AggregatesWhoseTableIsGoneAreAnsweredAnError) {
  // An ASSERT inside Start only returns from Start; this wrapper is what ends the test when the
  // process did not come up.
  ASSERT_NO_FATAL_FAILURE(Start(false));
  const std::string ts = Timestamp(base::Duration());
  const std::string aggregate = "{\"" + std::string(kOrg) + "\":{\"timestamp\":\"" + ts + "\"}}";
  // The two payloads are keyed differently: the plain aggregate by organisation id, the MCP one by
  // API id with the organisation inside the value.
  const std::string mcp =
      "{\"api1\":{\"OrgID\":\"" + std::string(kOrg) + "\",\"timestamp\":\"" + ts + "\"}}";
  // Both calls must succeed first, so that the later errors can only be put down to the dropped
  // tables.
  EXPECT_EQ(Call("PurgeAnalyticsDataAggregated", aggregate), "1|<nil>||") << process_->Log();
  EXPECT_EQ(Call("PurgeAnalyticsDataMCPAggregated", mcp), "1|<nil>||") << process_->Log();

  // DROP TABLE without IF EXISTS fails on a missing table, so this also shows that both tables
  // existed by now.
  ASSERT_TRUE(schema_->Run("DROP TABLE vorl_aggregated; DROP TABLE vorl_mcp_aggregated;"));
  const std::string refused = "1|<nil>|analytics could not be stored: ";
  // rfind with position 0 matches only at the start of the answer, which leaves the rest of the
  // error text open.
  EXPECT_EQ(Call("PurgeAnalyticsDataAggregated", aggregate).rfind(refused, 0), 0u)
      << process_->Log();
  EXPECT_EQ(Call("PurgeAnalyticsDataMCPAggregated", mcp).rfind(refused, 0), 0u) << process_->Log();
}

TEST_F(AnalyticsRefusalsTest, ABatchOverAThousandDaysMakesNoDayTable) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  // Taken after start-up, so day tables made by then are part of the baseline. The escaped
  // underscores are literal in LIKE: vorl_analytics_20260102 matches, vorl_analytics does not.
  const std::string before = Tables("vorl\\_%\\_2%");
  std::string batch = "[";
  // Record 0 is 32 days old and record 999 is 1031 days old, a day apart each, so storing the
  // batch would take a thousand different day tables.
  for (int day = 0; day < 1000; ++day) {
    if (day > 0) batch += ",";
    batch += R"({"api_id":"a","org_id":")" + std::string(kOrg) +
             R"(","path":"/p","response_code":200,"timestamp":")" +
             Timestamp(-base::kHour * 24 * (32 + day)) + R"("})";
  }
  batch += "]";
  const std::string answer = Call("PurgeAnalyticsData", batch);
  EXPECT_EQ(answer,
            "1|<nil>|analytics could not be stored: 1000 analytics records are dated outside the "
            "day tables' window|")
      << process_->Log();
  EXPECT_EQ(Tables("vorl\\_%\\_2%"), before);
  EXPECT_NE(process_->Log().find("1000 analytics records are dated outside"), std::string::npos)
      << process_->Log();

  // A timely batch is stored in its day's table.
  const std::string ts = Timestamp(base::Duration());
  EXPECT_EQ(
      Call("PurgeAnalyticsData", R"([{"api_id":"a","org_id":")" + std::string(kOrg) +
                                     R"(","response_code":200,"timestamp":")" + ts + R"("}])"),
      "1|<nil>||")
      << process_->Log();
  // A timestamp starting 2026-01-02 gives the table vorl_analytics_20260102. The timestamp is in
  // UTC, so the name follows the UTC day even when the local date differs. The count of 1 is the
  // timely record alone.
  EXPECT_EQ(SQL("SELECT count(*) FROM vorl_analytics_" + ts.substr(0, 4) + ts.substr(5, 2) +
                ts.substr(8, 2)),
            "1");
}

}  // namespace
}  // namespace norq::e2e
