// The analytics hand-off list end to end: the built vorl-norq with
// forward_analytics_to_ulvo on and its analytics Redis in a database of
// this suite's own, called by the Go gateway stand-in. When Redis refuses
// every append (a text stands at the list's name), "PurgeAnalyticsData"
// answers an error, so the gateway keeps its records; once the list can be
// written the same batch is taken.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/time.h"
#include "testing_control_plane_seed.h"
#include "testing_gateway_process.h"
#include "testing_serving_process.h"

namespace norq::e2e {
namespace {

const std::string kOrg = ProcessObjectID("5f5a", 1);
// No other suite uses this Redis database, so the list's name in it is
// this suite's to break.
constexpr char kAnalyticsDatabase[] = "13";
constexpr char kList[] = "analytics-vorl-system-analytics";

class AnalyticsHandOffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    redis_ = Env("NORQ_TEST_REDIS_ADDR");
    const std::string mongo = Env("NORQ_TEST_MONGO_URL");
    if (redis_.empty() || mongo.empty()) {
      if (!Env("NORQ_TEST_REQUIRE_SERVICES").empty()) FAIL() << "test services are not set";
      GTEST_SKIP() << "NORQ_TEST_REDIS_ADDR or NORQ_TEST_MONGO_URL is not set";
    }
    if (!HaveGateway()) GTEST_SKIP() << kNoGateway;
    id_ = std::to_string(::getpid());
    seed_ = std::make_unique<ControlPlaneSeed>(mongo, redis_, "norq_e2e_hand_off_" + id_);
    ASSERT_TRUE(seed_->Insert("vorl_organisations",
                              R"({"_id":{"$oid":")" + kOrg + R"("},"hybrid_enabled":true})"));
    seed_->Redis({"SET", "vorl-admin-api-" + Key(),
                  R"({"UserData":{"org_id":")" + kOrg + R"(","id":"u1"}})", "EX", "600"});
    port_ = FreePort();
    std::string config = ServerConfig(port_);
    config.resize(config.rfind(", \"analytics\""));
    config += R"(, "forward_analytics_to_ulvo": true, "enable_separate_analytics_store": true,)"
              R"( "analytics_storage": {"type": "redis", "addrs": [")" +
              redis_ + R"("], "database": )" + kAnalyticsDatabase +
              R"(}, "analytics": {"type": "mongo", "connection_string": ")" +
              seed_->ConnectionString() + R"("}})";
    process_ =
        std::make_unique<ServingProcess>(config, std::vector<std::string>{"VORL_LOGLEVEL=info"});
  }
  void TearDown() override {
    process_.reset();
    if (seed_) {
      InAnalyticsDatabase({"DEL", kList});
      seed_->Redis({"EVAL",
                    "for _,k in ipairs(redis.call('KEYS', ARGV[1])) do redis.call('DEL', k) end",
                    "0", "*" + id_ + "*"});
    }
    seed_.reset();
  }
  std::string Key() const { return "e2e-hand-off-" + id_; }
  // Runs one Redis command in the analytics database.
  std::string InAnalyticsDatabase(std::vector<std::string> command) {
    command.insert(command.begin(), {"-n", kAnalyticsDatabase});
    return seed_->Redis(command);
  }
  // The answer line of one call on a connection announced as the client.
  std::string Call(const std::string& call) {
    GatewayRun run =
        RunGateway({"-addr", LoopbackAddr(port_), "-preamble", "-id", "hand-off-" + id_,
                    "-dial-wait", "60s", "-timeout", "20s", "1:." + call});
    EXPECT_EQ(run.status, 0);
    return run.lines.empty() ? "" : run.lines[0];
  }

  std::string redis_, id_;
  uint16_t port_ = 0;
  std::unique_ptr<ControlPlaneSeed> seed_;
  std::unique_ptr<ServingProcess> process_;
};

TEST_F(AnalyticsHandOffTest, ABatchTheListRefusesIsAnsweredAnError) {
  ASSERT_EQ(Call("Login:str=" + Key()), "1|bool:true||") << process_->Log();
  const std::string api = "api-hand-off-" + id_;
  const std::string batch = R"([{"api_id":")" + api + R"(","org_id":")" + kOrg +
                            R"(","path":"/p","response_code":200,"timestamp":")" +
                            base::Time::Now().UTC().FormatRFC3339Nano() + R"("}])";

  InAnalyticsDatabase({"SET", kList, "not a list"});
  const std::string refused = Call("PurgeAnalyticsData:str=" + batch);
  EXPECT_EQ(refused.rfind("1|<nil>|analytics could not be handed off to Redis: WRONGTYPE", 0), 0u)
      << refused << process_->Log();

  InAnalyticsDatabase({"DEL", kList});
  EXPECT_EQ(Call("PurgeAnalyticsData:str=" + batch), "1|<nil>||") << process_->Log();
  const std::string stored = InAnalyticsDatabase({"LRANGE", kList, "0", "-1"});
  EXPECT_NE(stored.find(api), std::string::npos) << stored;
  EXPECT_EQ(InAnalyticsDatabase({"LLEN", kList}), "1");
}

}  // namespace
}  // namespace norq::e2e
