// The change fan-out end to end: events published on the control plane's
// channels of the test Redis reach the built vorl-norq's listeners and
// come back to the Go gateway stand-in as backlog members; an API
// notification reloads the organisation, so the changed definitions reach
// "GetApiDefinitions"; and a new group's login replays the organisation's
// keys, certificates and OAuth clients into its backlog.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing_control_plane_seed.h"
#include "testing_gateway_process.h"
#include "testing_serving_process.h"

namespace norq::e2e {
namespace {

// Organisation ids of this process, so that the sets named after them are
// its own.
std::string OrgID(int n) { return ProcessObjectID("5f2f", n); }
// The one organisation the whole suite uses: its id is stored in MongoDB, named in the events and
// part of several Redis keys.
const std::string kOrg = OrgID(1);

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The members of a "[]string:[a b]||" answer.
std::set<std::string> Members(const std::string& answer) {
  static const std::string kHead = "[]string:[";
  static const std::string kTail = "]||";
  std::set<std::string> out;
  // Checks the head and the length, not the tail's text. "[]string:[a b]||" is 16 characters, so
  // the middle is substr(10, 3), "a b", and gives {a, b}. "[]string:[]||" is exactly 13 long and
  // gives an empty set, as does an error answer starting with "<nil>|".
  if (answer.rfind(kHead, 0) != 0 || answer.size() < kHead.size() + kTail.size()) return out;
  std::istringstream in(answer.substr(kHead.size(), answer.size() - kHead.size() - kTail.size()));
  for (std::string m; in >> m;) out.insert(m);
  return out;
}

// Runs one server on one seeded database for the whole suite, since starting both is slow work to
// repeat. Tests keep apart by client id and group name ("g1", "g2", "g-new"), but they share the
// organisation, so data one test stores for it can reach another.
class FanOutTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string redis = Env("NORQ_TEST_REDIS_ADDR");
    const std::string mongo = Env("NORQ_TEST_MONGO_URL");
    // Returns without a word because a suite set-up cannot skip tests; SetUp repeats these checks
    // and reports them. The pointers stay null, which the tear-down accepts.
    if (redis.empty() || mongo.empty() || !HaveGateway()) return;
    id_ = std::to_string(::getpid());
    seed_ = new ControlPlaneSeed(mongo, redis, "norq_e2e_fanout_" + id_);
    bool ok = seed_->Insert("vorl_organisations", std::string(R"({"_id":{"$oid":")") + kOrg +
                                                      R"("},"hybrid_enabled":true})");
    // The &= still runs this insert when the first one failed; ok stays false then.
    ok &= seed_->Insert("vorl_apis", R"({"api_id":")" + Api("before") + R"(","org_id":")" + kOrg +
                                         R"(","name":"before","active":true})");
    if (!ok) {
      seed_failed_ = true;
      return;
    }
    // The session behind the key that GroupLogin sends as UserKey. It ties the login to kOrg, and
    // it expires after 600 seconds even if the tear-down does not run.
    seed_->Redis({"SET", "vorl-admin-api-" + Key("gw"),
                  R"({"UserData":{"org_id":")" + kOrg + R"(","id":"u1"}})", "EX", "600"});
    port_ = FreePort();
    std::string config = ServerConfig(port_);
    // Cuts the config from its "analytics" member to the end, closing brace included, so the
    // sections below can be appended; the final "}}" closes the new analytics object and then the
    // config. ServerConfig must contain this exact text: otherwise rfind gives npos and resize
    // throws.
    config.resize(config.rfind(", \"analytics\""));
    config +=
        R"(, "sync_worker_config": {"enabled": true, "warmup_time": 1, "max_batch_size": 50})";
    config += R"(, "analytics": {"type": "mongo", "connection_string": ")" +
              seed_->ConnectionString() + R"("}})";
    process_ = new ServingProcess(config, {"VORL_LOGLEVEL=info"});
  }
  static void TearDownTestSuite() {
    delete process_;
    process_ = nullptr;
    if (seed_) {
      // Two patterns, because some keys carry the process id (sessions, "apikey-" entries) and
      // others the organisation id (certificate index, OAuth index, sync marker). The seed is
      // deleted after this loop since it sends the commands.
      for (const std::string& pattern : {"*" + id_ + "*", "*" + kOrg + "*"}) {
        seed_->Redis({"EVAL",
                      "for _,k in ipairs(redis.call('KEYS', ARGV[1])) do redis.call('DEL', k) end",
                      "0", pattern});
      }
    }
    delete seed_;
    seed_ = nullptr;
  }
  void SetUp() override {
    if (Env("NORQ_TEST_REDIS_ADDR").empty() || Env("NORQ_TEST_MONGO_URL").empty()) {
      // With NORQ_TEST_REQUIRE_SERVICES set, absent services fail the test instead of skipping it,
      // so a run meant to have them cannot pass by testing nothing.
      if (!Env("NORQ_TEST_REQUIRE_SERVICES").empty()) FAIL() << "test services are not set";
      GTEST_SKIP() << "NORQ_TEST_REDIS_ADDR or NORQ_TEST_MONGO_URL is not set";
    }
    if (!HaveGateway()) GTEST_SKIP() << kNoGateway;
    ASSERT_FALSE(seed_failed_) << "seeding the MongoDB stand-in failed";
    ASSERT_TRUE(process_ && process_->Running()) << (process_ ? process_->Log() : "");
    // Both listeners subscribe once the master store is connected.
    for (const char* channel : {"vorl.cluster.keyspace.ops", "vorl.cluster.notifications"}) {
      // Redis does not keep published messages for later subscribers, so an event sent before
      // these lines appear would be lost and its test would time out.
      ASSERT_NE(process_->WaitForLine({"Subscription started", channel}, std::chrono::seconds(30)),
                "")
          << Tail();
    }
  }

  static std::string Key(const std::string& stem) { return "e2e-fan-" + stem + "-" + id_; }
  static std::string Api(const std::string& stem) { return "api-" + stem + "-" + id_; }
  // The test's name makes the client id its own. The id has to stay the same within a test,
  // because each call runs a fresh gateway and relies on the login made earlier under that id.
  std::string Client(const std::string& stem) const {
    return stem + "-" + id_ + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  static std::string Tail() {
    const std::string log = process_ ? process_->Log() : "";
    return log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
  }

  std::map<int, std::string> Calls(const std::string& client,
                                   const std::vector<std::string>& calls) {
    std::vector<std::string> args = {"-addr", LoopbackAddr(port_), "-preamble", "-id",
                                     client,  "-dial-wait",        "60s",       "-timeout",
                                     "20s"};
    for (const std::string& call : calls) {
      // Only the first colon splits the id from the call, so arguments may hold more of them:
      // "1:CheckReload:str=x" becomes "1:.CheckReload:str=x".
      size_t colon = call.find(':');
      args.push_back(call.substr(0, colon + 1) + "." + call.substr(colon + 1));
    }
    GatewayRun run = RunGateway(args);
    EXPECT_EQ(run.status, 0) << (run.lines.empty() ? "" : run.lines.back());
    std::map<int, std::string> out;
    for (const std::string& line : run.lines) {
      // Answers are keyed by request number, so their order of arrival does not matter.
      // "1|bool:true||" is stored as out[1] = "bool:true||"; lines without a bar carry no answer
      // and are passed over.
      size_t bar = line.find('|');
      if (bar != std::string::npos) out[std::stoi(line.substr(0, bar))] = line.substr(bar + 1);
    }
    return out;
  }
  std::string One(const std::string& client, const std::string& call) {
    // A missing answer comes back as an empty string, because operator[] adds the absent entry.
    return Calls(client, {"1:" + call})[1];
  }
  void GroupLogin(const std::string& client, const std::string& group) {
    // A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_EQ(One(client, "LoginWithGroup:rec=*models.GroupLoginRequest:{\"UserKey\":\"" +
                              Key("gw") + "\",\"GroupID\":\"" + group + "\"}"),
              "bool:true||")
        << Tail();
  }
  std::string GroupPoll(const std::string& group) const {
    return "GetGroupKeySpaceUpdate:rec=*models.GroupKeySpaceRequest:{\"OrgID\":\"" + kOrg +
           "\",\"GroupID\":\"" + group + "\"}";
  }
  void Publish(const std::string& channel, const std::string& body) {
    seed_->Redis({"PUBLISH", channel, body});
  }
  // Polls call until the members gathered (each poll removes what it
  // read) hold want, for up to 15 seconds.
  std::set<std::string> Gather(const std::string& client, const std::string& call,
                               const std::set<std::string>& want) {
    // Members may arrive spread over several polls, so they add up here. The result can hold more
    // than want, which is why callers compare whole sets: an unexpected member then fails the
    // test. At the deadline the partial set is returned, and that comparison reports what is
    // absent.
    std::set<std::string> got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < until) {
      for (const std::string& m : Members(One(client, call))) got.insert(m);
      bool all = true;
      for (const std::string& w : want) all &= got.count(w) > 0;
      if (all) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return got;
  }

  // Static because gtest builds a new fixture object for each test, while the server and seed must
  // last for the suite.
  static std::string id_;
  static uint16_t port_;
  static ControlPlaneSeed* seed_;
  static ServingProcess* process_;
  static bool seed_failed_;
};

std::string FanOutTest::id_;
uint16_t FanOutTest::port_ = 0;
ControlPlaneSeed* FanOutTest::seed_ = nullptr;
ServingProcess* FanOutTest::process_ = nullptr;
bool FanOutTest::seed_failed_ = false;

TEST_F(FanOutTest, KeyspaceEventsComeBackAsBacklogMembers) {
  const std::string client = Client("events");
  GroupLogin(client, "g1");
  const std::string k = Key("k1");
  const std::string ks = "vorl.cluster.keyspace.ops";
  // One key update is expected to give two members, the key itself and the key with ":resetQuota".
  Publish(ks,
          R"({"event":"key_event.update","data":{"Org":")" + kOrg + R"(","Key":")" + k + R"("}})");
  Publish(ks, R"({"event":"certificate_event.delete","data":{"Org":")" + kOrg +
                  R"(","certId":"cert-x"}})");
  Publish(ks, R"({"event":"revoke_token_event","data":{"Org":")" + kOrg +
                  R"(","ApiID":"a1","TokenTypeHint":"access_token","Token":"tok-secret-1"}})");
  // Malformed: dropped, and the listener goes on.
  Publish(ks, R"({"event":"key_event.update","data":{"Org":")" + kOrg + R"(","Key":5}})");
  // Sent after the malformed message, so finding its members below shows that the listener
  // survived it.
  Publish(ks, R"({"event":"oauth_client_event.update","data":{"Org":")" + kOrg +
                  R"(","ApiId":"a1","ClientId":"cl1","Group":"g1"}})");

  const std::set<std::string> org_want = {k, k + ":resetQuota", "cert-x",
                                          "tok-secret-1:a1:oAuthRevokeAccessToken", "cl1"};
  EXPECT_EQ(Gather(client, "GetKeySpaceUpdate:str=" + kOrg, org_want), org_want) << Tail();
  // The same four valid events as in org_want, but here the certificate and OAuth client members
  // also name what happened: "cert-x" becomes "cert-x:CertificateRemoved".
  const std::set<std::string> group_want = {k, k + ":resetQuota", "cert-x:CertificateRemoved",
                                            "tok-secret-1:a1:oAuthRevokeAccessToken",
                                            "a1.cl1." + kOrg + ":OauthClientUpdated"};
  EXPECT_EQ(Gather(client, GroupPoll("g1"), group_want), group_want) << Tail();
  // Read once, gone.
  EXPECT_EQ(One(client, GroupPoll("g1")), "[]string:[]||");
  // The token never appears whole in the log.
  EXPECT_FALSE(Has(process_->Log(), "tok-secret-1")) << Tail();
}

TEST_F(FanOutTest, NotificationsReloadDefinitionsAndNoticeGroups) {
  const std::string client = Client("reload");
  GroupLogin(client, "g2");
  const std::string defs = "GetApiDefinitions:rec=*models.DefRequest:{\"OrgId\":\"" + kOrg + "\"}";
  // This first call also gets the definitions cached, which the check after the insert depends on.
  const std::string before = One(client, defs);
  ASSERT_TRUE(Has(before, Api("before"))) << before;
  ASSERT_FALSE(Has(before, Api("after"))) << before;

  ASSERT_TRUE(seed_->Insert("vorl_apis", R"({"api_id":")" + Api("after") + R"(","org_id":")" +
                                             kOrg + R"(","name":"after","active":true})"));
  // The cached answer stands until the notification reloads it.
  EXPECT_FALSE(Has(One(client, defs), Api("after")));
  Publish("vorl.cluster.notifications",
          R"({"command":"ApiAdded","payload":")" + Api("after") + R"("})");
  std::string after;
  // Polls up to 50 times with 200 ms pauses, so the reload has at least 10 seconds to show.
  for (int i = 0; i < 50 && !Has(after, Api("after")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    after = One(client, defs);
  }
  EXPECT_TRUE(Has(after, Api("after"))) << after << Tail();
  EXPECT_EQ(One(client, "CheckReload:str=" + kOrg), "bool:true||") << Tail();

  Publish("vorl.cluster.notifications",
          R"({"command":"DeleteAPICache","payload":")" + Api("before") + R"("})");
  // The member is the payload, a colon and the command. Comparing the whole set also shows that
  // the polls met no member for the earlier ApiAdded.
  const std::set<std::string> want = {Api("before") + ":DeleteAPICache"};
  EXPECT_EQ(Gather(client, GroupPoll("g2"), want), want) << Tail();
}

TEST_F(FanOutTest, ANewGroupReceivesTheOrganisationsReplay) {
  // Stays last: what it stores for kOrg remains until the tear-down, and the login of a new group
  // in a later test would replay it into that group's exact set.
  const std::string session = R"({"org_id":")" + kOrg + R"(","alias":"x"})";
  // Key ids hold no "-": the replay takes the text after "apikey-" up to
  // the next one.
  const std::string own_key = "fansync" + id_;
  const std::string foreign_key = "fanforeign" + id_;
  seed_->Redis({"SET", "apikey-" + own_key, session, "EX", "600"});
  // Belongs to another organisation, so the replay must leave it out.
  seed_->Redis({"SET", "apikey-" + foreign_key, R"({"org_id":"someone-else"})", "EX", "600"});
  // Expected back as "cert-s1", without "raw-"; the OAuth entry "x.client-s1" likewise comes back
  // as "client-s1", with "api-s1" taken from its key. All of this must be stored before the login
  // that starts the replay.
  seed_->Redis({"RPUSH", "cert-" + kOrg + "-index", "raw-cert-s1"});
  seed_->Redis({"RPUSH", "oauth-data.api-s1.oauth-client-index." + kOrg, "x.client-s1"});

  const std::string client = Client("sync");
  GroupLogin(client, "g-new");
  EXPECT_NE(process_->WaitForLine({"Synchronization triggered", kOrg, "g-new"}), "") << Tail();
  const std::set<std::string> want = {own_key, "cert-s1:CertificateAdded",
                                      "api-s1.client-s1." + kOrg + ":OauthClientAdded"};
  std::set<std::string> got = Gather(client, GroupPoll("g-new"), want);
  EXPECT_EQ(got, want) << Tail();
  EXPECT_EQ(got.count(foreign_key), 0u);
  // The marker that holds back a second replay for this group and organisation.
  EXPECT_EQ(seed_->Redis({"GET", "syncworker-g-new-" + kOrg}), "g-new");

  // A second login of the group inside the marker's life replays nothing.
  GroupLogin(client, "g-new");
  // An immediate poll would be empty even if a replay were still on its way, so the test gives it
  // time to show. Gather has already drained the first replay.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(One(client, GroupPoll("g-new")), "[]string:[]||");
}

}  // namespace
}  // namespace norq::e2e
