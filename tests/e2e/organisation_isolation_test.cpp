// Two organisations on one bridge, end to end: the built vorl-norq over the
// test Redis and MongoDB, called by the Go gateway stand-in. A gateway of
// organisation A must neither read nor alter the bridge's own keys (client
// bindings, login sessions, ownership records, backlogs, the analytics
// hand-off list, node records), must not see B's records in the value
// listings and must not overwrite or remove B's nodes; A's own road (login,
// its keys, definitions, polls, analytics) answers as it always did.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "encoding/json/base64.h"
#include "testing_control_plane_seed.h"
#include "testing_gateway_process.h"
#include "testing_master_store_seed.h"
#include "testing_served_control_plane.h"
#include "testing_serving_process.h"

namespace norq::e2e {
namespace {

// Runs gateway processes against one served bridge that the whole suite shares, with Redis and
// MongoDB seeded for two organisations. A test builds textual calls with the small helpers and
// sends them through Calls, which starts a gateway process and returns its answers by call number.
// It then compares those answers, and what Redis holds when asked directly, with the expected
// text. Where B's records are at stake, B's gateway logs in first so that they exist before A
// reaches for them. A client name stays bound after its login, so later calls under that name run
// on new connections.
std::string OrgID(int n) { return ProcessObjectID("5f7a", n); }
const std::string kOrgA = OrgID(1);
const std::string kOrgB = OrgID(2);

// These are whole answers in the form value, error, wire error: a nil value, the refusal as the
// error and an empty last part. The tests compare them by equality, so the spelling has to match
// what the bridge sends, letter for letter.
constexpr char kReadRefused[] = "<nil>|read dissallowed for internal keys|";
constexpr char kWriteRefused[] = "<nil>|write dissallowed for internal keys|";
constexpr char kOtherOrgsNode[] = "<nil>|node belongs to another organisation|";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class OrganisationIsolationTest : public ServedControlPlaneTest<OrganisationIsolationTest> {
 public:
  // Agrees with SetUpTestSuite, which checks for and seeds MongoDB whatever store the build names.
  static constexpr bool kOnPostgres = false;

 protected:
  static void SetUpTestSuite() {
    const std::string redis = Env("NORQ_TEST_REDIS_ADDR");
    std::string missing;
    // A missing prerequisite returns before seed_ is set, whereas a store that is there but
    // refuses the seed sets seed_failed_ further down. The two cases stay distinguishable.
    if (redis.empty() || !MasterStoreAvailable(false, &missing) || !HaveGateway()) return;
    id_ = std::to_string(::getpid());
    seed_ = new ControlPlaneSeed(Env("NORQ_TEST_MONGO_URL"), redis, "norq_e2e_isolation_" + id_);
    // release() hands the seed to a raw pointer shared by the suite, so no local owner destroys it
    // when setup returns.
    master_ = NewMongoSeed(seed_).release();
    bool ok = master_->Organisation(kOrgA, true) && master_->Organisation(kOrgB, true);
    for (const auto& [api, org] :
         std::vector<std::pair<std::string, std::string>>{{"api-a", kOrgA}, {"api-b", kOrgB}}) {
      SeededAPI def;
      def.api_id = def.name = api;
      def.org = org;
      // The && chain stops writing at the first failure, and the later Policy call is skipped as
      // well.
      ok = ok && master_->API(def);
    }
    ok = ok && master_->Policy("5f7a000000000000000000a1", "pol-a", "gold-a", kOrgA);
    if (!ok) {
      seed_failed_ = true;
      return;
    }
    // What a control plane writes: the login keys' sessions and, in the
    // gateways' namespace, each organisation's API key session.
    for (const auto& [key, org] :
         std::vector<std::pair<std::string, std::string>>{{Key("a"), kOrgA}, {Key("b"), kOrgB}}) {
      // Login sends the bare key, while the session is stored under the prefixed name. The 600
      // second expiry removes the session even if teardown never runs.
      seed_->Redis({"SET", "vorl-admin-api-" + key,
                    R"({"UserData":{"org_id":")" + org + R"(","id":"u1"}})", "EX", "600"});
    }
    // The rates differ, 5 for A and 9 for B, so an answer shows whose session it came from. Tests
    // compare this JSON as text, so member order and spacing matter.
    seed_->Redis({"SET", ApiKey("a"), R"({"org_id":")" + kOrgA + R"(","rate":5})", "EX", "600"});
    seed_->Redis({"SET", ApiKey("b"), R"({"org_id":")" + kOrgB + R"(","rate":9})", "EX", "600"});
    // Ownership is on for the ownership records that KeysOfB names, and analytics forwarding for
    // the list in which the last test looks for its record.
    Serve(R"(, "enable_ownership": true, "forward_analytics_to_ulvo": true)",
          Env("NORQ_E2E_LOGLEVEL"));
  }
  static void TearDownTestSuite() {
    // seed_ is still null when setup returned early. The script gets one key, the index, and the
    // process id as its argument; the final true in string.find makes that a literal search, not a
    // Lua pattern.
    if (seed_) {
      // The node index is shared; only this process's names leave it.
      seed_->Redis({"EVAL",
                    "for _,m in ipairs(redis.call('SMEMBERS', KEYS[1])) do if string.find(m, "
                    "ARGV[1], 1, true) then redis.call('SREM', KEYS[1], m) end end",
                    "1", "hybrid-nodes-index", id_});
    }
    // The second pattern is for keys named after an organisation, such as the key space backlogs,
    // whose names are built without Key().
    EndServing({"*" + id_ + "*", "*" + kOrgA.substr(0, 18) + "*"});
  }

  // With process id 4242, Key("a") is "e2e-a-4242" and ApiKey("a") is "apikey-e2e-a-4242". The id
  // comes last, which the listing test's "*" + id_ filter relies on.
  static std::string Key(const std::string& stem) { return "e2e-" + stem + "-" + id_; }
  static std::string ApiKey(const std::string& stem) { return "apikey-" + Key(stem); }
  // The test's name is part of the client name, so a binding made in one test does not log in a
  // gateway of another.
  std::string Client(const std::string& stem) const {
    return stem + "-" + id_ + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  // A node's self-description as a gateway sends it at its group login.
  static std::string NodeJSON(const std::string& group, const std::string& node,
                              const std::string& extra = "") {
    // extra is pasted in before the closing brace, so it must be empty or start with a comma. The
    // node test compares the stored record with this exact string.
    return R"({"node_id":")" + node + R"(","group_id":")" + group + R"(","api_key":"k","ttl":600)" +
           extra + "}";
  }
  static std::string GroupLoginCall(const std::string& key, const std::string& group,
                                    const std::string& node_json) {
    // The description travels as base64, the form Go's encoding/json uses for byte slices, so its
    // own quotes need no escaping inside the outer JSON.
    std::string node;
    encoding::json::AppendBase64(node, node_json);
    return "LoginWithGroup:rec=*models.GroupLoginRequest:{\"UserKey\":\"" + key +
           "\",\"GroupID\":\"" + group + "\",\"Node\":\"" + node + "\"}";
  }
  // Carries no user key, so the tests send it under a client name that has already logged in.
  static std::string DisconnectCall(const std::string& group, const std::string& node_json) {
    std::string node;
    encoding::json::AppendBase64(node, node_json);
    return "Disconnect:rec=*apidef.GroupLoginRequest:{\"GroupID\":\"" + group + "\",\"Node\":\"" +
           node + "\"}";
  }
  // As in NodeJSON, extra must start with a comma when it is given.
  static std::string Inbound(const std::string& key, const std::string& extra = "") {
    return "rec=*models.InboundData:{\"KeyName\":\"" + key + "\"" + extra + "}";
  }

  // Runs the calls on one connection announced as client; answers by
  // call id ("<value>|<error>|<wire error>").
  std::map<int, std::string> Calls(const std::string& client,
                                   const std::vector<std::string>& calls) {
    std::vector<std::string> args = {"-addr", LoopbackAddr(port_), "-preamble", "-id",
                                     client,  "-dial-wait",        "60s",       "-timeout",
                                     "20s"};
    // Numbering starts at 1, so the answer to calls[i] is found under i + 1. A first call
    // "GetKey:str=x" is sent as "1:.GetKey:str=x", and an answer line "1|string:v||" is stored
    // under 1 as "string:v||".
    int n = 0;
    for (const std::string& call : calls) args.push_back(std::to_string(++n) + ":." + call);
    GatewayRun run = RunGateway(args);
    EXPECT_EQ(run.status, 0) << (run.lines.empty() ? "" : run.lines.back());
    std::map<int, std::string> out;
    for (const std::string& line : run.lines) {
      // The cut is at the first bar, so later bars stay in the answer. Lines without a bar are
      // skipped; a line with one must begin with a number, because std::stoi throws otherwise.
      size_t bar = line.find('|');
      if (bar != std::string::npos) out[std::stoi(line.substr(0, bar))] = line.substr(bar + 1);
    }
    return out;
  }
  std::string One(const std::string& client, const std::string& call) {
    // Indexing the map yields an empty string when no answer came, which then fails the caller's
    // comparison.
    return Calls(client, {call})[1];
  }
  // Returns void because gtest's ASSERT macros require it; a failed assertion leaves this helper,
  // not the calling test. The failure message shows at most the last 6000 characters of the
  // bridge's log.
  void LoggedIn(const std::string& client, const std::string& call) {
    const std::string answer = One(client, call);
    const std::string log = process_->Log();
    ASSERT_EQ(answer, "bool:true||") << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
  }

  // The bridge's keys that organisation B's gateway leaves behind when it
  // logs in with group and node (ownership is on).
  std::vector<std::string> KeysOfB(const std::string& client, const std::string& group,
                                   const std::string& node) {
    LoggedIn(client, GroupLoginCall(Key("b"), group, NodeJSON(group, node)));
    // Written straight to Redis so that B has a key space backlog that a leak or an overwrite
    // could touch.
    seed_->Redis({"SADD", "vorl-kesp-cachev5-" + kOrgB, Key("k1") + ":created"});
    return {"vorl-kesp-sessions." + client,
            "vorl-kesp-sessions.group" + client,
            "vorl-kesp-ownership." + client,
            "vorl-admin-api-" + Key("b"),
            "vorl-kesp-cachev5-" + kOrgB,
            "vorl-kesp-cachev5-groups-" + kOrgB,
            "hybrid-node." + group + "_" + node,
            "hybrid-node-org." + group + "_" + node,
            "hybrid-nodes-index",
            "analytics-vorl-system-analytics"};
  }
};

TEST_F(OrganisationIsolationTest, ReadsOfTheBridgesKeysAreRefused) {
  const std::string gw_b = Client("gw-b");
  std::vector<std::string> targets = KeysOfB(gw_b, Key("gb"), Key("nb"));
  // Filters that name a namespace, with or without wildcards.
  for (const char* filter : {"vorl-kesp-sessions.", "vorl-kesp-ownership.", "vorl-admin-api-",
                             "vorl-kesp-cachev5-", "hybrid-node.", "hybrid-nodes-index",
                             "analytics-", "vorl-kesp-sessions.*", "hybrid-node.*_*"}) {
    targets.push_back(filter);
  }
  const std::string gw_a = Client("gw-a");
  // A has to be logged in here: without a binding the answer would be "Access Denied", and the
  // namespace check would go untested.
  LoggedIn(gw_a, "Login:str=" + Key("a"));
  std::vector<std::string> calls;
  // Ten keys and nine filters, each tried with four reading functions, make 76 calls.
  for (const std::string& key : targets) {
    for (const char* fn : {"GetKey", "GetExp", "GetKeys", "GetKeysAndValuesWithFilter"}) {
      calls.push_back(std::string(fn) + ":str=" + key);
    }
  }
  auto r = Calls(gw_a, calls);
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(r[int(i) + 1], kReadRefused) << calls[i];
  }
  // B's binding stands, and B's gateway still reads its own keys.
  EXPECT_EQ(seed_->Redis({"GET", "vorl-kesp-sessions." + gw_b}), kOrgB);
  EXPECT_EQ(One(gw_b, "GetKey:str=" + ApiKey("b")),
            "string:{\"org_id\":\"" + kOrgB + "\",\"rate\":9}||");
}

TEST_F(OrganisationIsolationTest, ListingsLeaveOutTheBridgesKeysAndOtherOrganisationsRecords) {
  const std::string gw_b = Client("gw-b");
  const std::vector<std::string> bridge_keys = KeysOfB(gw_b, Key("gb"), Key("nb"));
  const std::string gw_a = Client("gw-a");
  LoggedIn(gw_a, "Login:str=" + Key("a"));
  // Unlike a filter that names a namespace, these wide patterns are answered, and what must not be
  // seen is left out. Calls 1 to 4 return names; calls 5 to 7 return names with values.
  auto r = Calls(gw_a, {"GetKeys:str=*", "GetKeys:str=vorl-*", "GetKeys:str=hybrid-*",
                        "GetKeys:str=*" + id_ + "*", "GetKeysAndValuesWithFilter:str=*" + id_,
                        "GetKeysAndValues:str=", "GetKeysAndValuesWithFilter:str=apikey-"});
  ASSERT_EQ(r.size(), 7u);
  for (const auto& [id, answer] : r) {
    // An answer ending in "||" has both its error and its wire error empty.
    EXPECT_EQ(answer.substr(answer.size() - 2), "||") << id << " " << answer.substr(0, 200);
    for (const std::string& key : bridge_keys) {
      EXPECT_FALSE(Has(answer, key)) << id << " lists " << key;
    }
    // No key of any bridge namespace, whoever's, begins a listed name.
    for (const char* ns : {"vorl-kesp-sessions.", "vorl-admin-api-", "vorl-kesp-ownership.",
                           "vorl-kesp-cachev5-", "hybrid-node", "analytics-"}) {
      // A listed name follows "[" when it is first, a space when it comes later in a plain list,
      // and a quote in the JSON form. Checking for these avoids a match in the middle of some
      // longer name.
      for (const char* before : {"[", " ", "\""}) {
        EXPECT_FALSE(Has(answer, before + std::string(ns))) << id << " lists " << ns;
      }
    }
  }
  // Neither names nor values of another organisation's keys are listed.
  EXPECT_TRUE(Has(r[4], ApiKey("a")) && !Has(r[4], ApiKey("b"))) << r[4];
  for (int id : {5, 6, 7}) {
    EXPECT_TRUE(Has(r[id], "\"" + ApiKey("a") + "\"")) << id << " " << r[id].substr(0, 300);
    EXPECT_FALSE(Has(r[id], ApiKey("b"))) << id;
    EXPECT_FALSE(Has(r[id], kOrgB)) << id;
  }
  // Equality shows that A's API key is the sole entry. The session is itself JSON inside a JSON
  // string, hence the extra level of escaping.
  EXPECT_EQ(r[5], "json:{\"Keys\":[\"" + ApiKey("a") + "\"],\"Values\":[\"{\\\"org_id\\\":\\\"" +
                      kOrgA + "\\\",\\\"rate\\\":5}\"]}||");
}

// The hand-off list and the node index are shared by every test of the
// test Redis, so the writes that would destroy them if a refusal failed
// aim at names of this process in their namespaces instead.
TEST_F(OrganisationIsolationTest, EveryWritingFunctionIsRefusedIntoEachNamespace) {
  const std::string gw_b = Client("gw-b");
  std::vector<std::string> own_names;
  std::vector<std::string> shared_names;
  // Splits B's keys in two: own_names may face the deleting and replacing calls, shared_names may
  // not.
  for (const std::string& key : KeysOfB(gw_b, Key("gb"), Key("nb"))) {
    (key == "analytics-vorl-system-analytics" || key == "hybrid-nodes-index" ? shared_names
                                                                             : own_names)
        .push_back(key);
  }
  own_names.push_back("analytics-vorl-system-analytics_" + Key("list"));
  own_names.push_back("hybrid-nodes-index" + Key(""));
  // end()[-2] and end()[-1] are the two names just pushed, so the order of those pushes matters.
  // They are filled as a list and a set to give the snapshots something to lose.
  seed_->Redis({"RPUSH", own_names.end()[-2], "record"});
  seed_->Redis({"SADD", own_names.end()[-1], "hybrid-node.g_n"});
  // DUMP serialises the value without its expiry, so a time to live that runs down between the
  // snapshots makes no difference. TYPE also reveals a key that has vanished.
  auto snapshot = [&](const std::string& key) {
    return seed_->Redis({"TYPE", key}) + "|" + seed_->Redis({"DUMP", key});
  };
  std::map<std::string, std::string> before;
  for (const std::string& key : own_names) before[key] = snapshot(key);

  const std::string gw_a = Client("gw-a");
  LoggedIn(gw_a, "Login:str=" + Key("a"));
  const std::string forged = "forged-" + id_;
  std::vector<std::string> calls;
  for (const std::string& key : own_names) {
    calls.push_back("SetKey:" + Inbound(key, ",\"SessionState\":\"" + kOrgA + "\""));
    calls.push_back("DeleteKey:str=" + key);
    calls.push_back("DeleteRawKey:str=" + key);
    // Puts a free key before the protected one: a single protected name must refuse the whole
    // call.
    calls.push_back("DeleteKeys:strs=" + Key("free") + "," + key);
  }
  std::vector<std::string> all_names = own_names;
  all_names.insert(all_names.end(), shared_names.begin(), shared_names.end());
  // Twelve names with four calls each, on top of forty calls for the ten own names, make 88.
  for (const std::string& key : all_names) {
    calls.push_back("Decrement:str=" + key);
    calls.push_back("IncrememntWithExpire:" + Inbound(key, ",\"Expire\":60"));
    // The forged value carries the process id, so an append that got through could be recognised
    // in a list that other runs also write to.
    calls.push_back("AppendToSet:" + Inbound(key, ",\"Value\":\"" + forged + "\""));
    calls.push_back("SetRollingWindow:" + Inbound(key, ",\"Per\":60,\"Expire\":60"));
  }
  auto r = Calls(gw_a, calls);
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(r[int(i) + 1], kWriteRefused) << calls[i];
  }
  for (const auto& [key, was] : before) EXPECT_EQ(snapshot(key), was) << key;
  // The shared keys can change through other tests, so they are not compared with a snapshot; the
  // checks look for the forged value and for B's node.
  EXPECT_FALSE(Has(seed_->Redis({"LRANGE", "analytics-vorl-system-analytics", "0", "-1"}), forged));
  EXPECT_EQ(seed_->Redis(
                {"SISMEMBER", "hybrid-nodes-index", "hybrid-node." + Key("gb") + "_" + Key("nb")}),
            "1");
}

// Calls on one connection run side by side, so each batch below holds only
// calls that do not depend on each other.
TEST_F(OrganisationIsolationTest, AGatewayCannotOverwriteOrRemoveAnotherOrganisationsNode) {
  // Both organisations use the same group name. The record's name is built from group and node, so
  // A can address exactly B's record.
  const std::string group = Key("shared-group");
  const std::string node = Key("nb");
  const std::string record = "hybrid-node." + group + "_" + node;
  const std::string gw_b = Client("gw-b");
  LoggedIn(gw_b, GroupLoginCall(Key("b"), group, NodeJSON(group, node)));
  const std::string b_node = seed_->Redis({"GET", record});
  ASSERT_EQ(b_node, NodeJSON(group, node));

  // A names B's node in its group login, which fails and binds nothing,
  // and in its "Disconnect" once logged in with a node of its own.
  const std::string gw_a = Client("gw-a");
  // The added tags make A's description differ from B's, so an overwrite would show when the
  // record is compared with b_node.
  EXPECT_EQ(One(gw_a, GroupLoginCall(Key("a"), group, NodeJSON(group, node, ",\"tags\":[\"a\"]"))),
            "bool:false||");
  // The login answers no more than false, so the reason has to be read from the bridge's log.
  EXPECT_FALSE(
      process_->WaitForLine({"error registering edge node", "node belongs to another organisation"})
          .empty());
  // The key is A's own, so the denial comes from the missing binding and not from the key.
  EXPECT_EQ(One(gw_a, "GetKey:str=" + ApiKey("a")), "<nil>|Access Denied|");
  const std::string own = NodeJSON(group, Key("na"));
  LoggedIn(gw_a, GroupLoginCall(Key("a"), group, own));
  // The padding alone is 70000 characters, more than the limit of 65536, before the other members
  // are counted.
  auto r = Calls(gw_a, {DisconnectCall(group, NodeJSON(group, node)),
                        GroupLoginCall(Key("a"), group,
                                       NodeJSON(group, Key("big"),
                                                ",\"pad\":\"" + std::string(70000, 'x') + "\""))});
  EXPECT_EQ(r[1], kOtherOrgsNode);
  // The value and the index entry are checked separately, since a removal could touch one and
  // leave the other.
  EXPECT_EQ(seed_->Redis({"GET", record}), b_node);
  EXPECT_EQ(seed_->Redis({"SISMEMBER", "hybrid-nodes-index", record}), "1");
  // A node description above 64 KiB is refused.
  EXPECT_EQ(r[2], "bool:false||");
  EXPECT_FALSE(
      process_->WaitForLine({"error registering edge node", "node data larger than 65536 bytes"})
          .empty());
  EXPECT_EQ(seed_->Redis({"EXISTS", "hybrid-node." + group + "_" + Key("big")}), "0");

  // Each organisation's gateway removes its own node.
  EXPECT_EQ(One(gw_a, DisconnectCall(group, own)), "<nil>||");
  EXPECT_EQ(seed_->Redis({"EXISTS", "hybrid-node." + group + "_" + Key("na")}), "0");
  EXPECT_EQ(One(gw_b, DisconnectCall(group, NodeJSON(group, node))), "<nil>||");
  EXPECT_EQ(seed_->Redis({"EXISTS", record}), "0");
}

TEST_F(OrganisationIsolationTest, AWellBehavedGatewaysRoadIsUnchanged) {
  const std::string gw_a = Client("gw-a");
  const std::string group = Key("ga");
  const std::string node = NodeJSON(group, Key("na"));
  LoggedIn(gw_a, GroupLoginCall(Key("a"), group, node));
  // Each of these three sets feeds one call below: the organisation's backlog call 8, the group's
  // backlog call 9 and the reload notice call 10.
  seed_->Redis({"SADD", "vorl-kesp-cachev5-" + kOrgA, Key("k1") + ":created"});
  seed_->Redis({"SADD", "vorl-kesp-cachev5-" + kOrgA + "." + group, "m1"});
  seed_->Redis({"SADD", "vorl-kesp-cachev5-aaa-reload." + kOrgA + "." + group, "notice"});
  const std::string quota = "quota-" + Key("a");
  const std::string rate = "rate-limit-" + Key("a");
  // The API id contains the process id, so this record can be found again in the shared analytics
  // list.
  const std::string analytics = "[{\"api_id\":\"" + Key("api") + "\",\"org_id\":\"" + kOrgA +
                                "\",\"timestamp\":\"2026-01-02T03:04:05Z\"}]";
  // These eleven calls run side by side, so what depends on the new counter and rate key waits for
  // the next batch.
  auto r = Calls(
      gw_a, {"GetKey:str=" + ApiKey("a"), "GetExp:str=" + ApiKey("a"), "GetKeys:str=" + ApiKey("a"),
             "IncrememntWithExpire:" + Inbound(quota, ",\"Expire\":60"),
             "SetKey:" + Inbound(rate, ",\"SessionState\":\"3\",\"Timeout\":60"),
             "GetApiDefinitions:rec=*models.DefRequest:{\"OrgId\":\"" + kOrgA + "\"}",
             "GetPolicies:str=" + kOrgA, "GetKeySpaceUpdate:str=" + kOrgA,
             "GetGroupKeySpaceUpdate:rec=*models.GroupKeySpaceRequest:{\"OrgID\":\"" + kOrgA +
                 "\",\"GroupID\":\"" + group + "\"}",
             "CheckReload:str=" + kOrgA, "PurgeAnalyticsData:str=" + analytics});
  EXPECT_EQ(r[1], "string:{\"org_id\":\"" + kOrgA + "\",\"rate\":5}||");
  // Redis reports -1 for a key without expiry and -2 for a missing key. This one was set with 600
  // seconds, so neither may appear.
  EXPECT_TRUE(r[2].rfind("int64:", 0) == 0 && r[2] != "int64:-1||" && r[2] != "int64:-2||") << r[2];
  EXPECT_EQ(r[3], "[]string:[" + ApiKey("a") + "]||");
  // The counter did not exist before, so the first increment gives 1; the Decrement in the next
  // batch brings it to 0.
  EXPECT_EQ(r[4], "int64:1||");
  EXPECT_EQ(r[5], "<nil>||");
  EXPECT_TRUE(Has(r[6], "api-a") && !Has(r[6], "api-b")) << r[6];
  EXPECT_TRUE(Has(r[7], "gold-a")) << r[7];
  EXPECT_EQ(r[8], "[]string:[" + Key("k1") + ":created]||");
  EXPECT_EQ(r[9], "[]string:[m1]||");
  EXPECT_EQ(r[10], "bool:true||");
  EXPECT_EQ(r[11], "<nil>||");
  EXPECT_TRUE(
      Has(seed_->Redis({"LRANGE", "analytics-vorl-system-analytics", "0", "-1"}), Key("api")));

  // The two calls use different keys, so their order does not matter. The value "3" is the one
  // SetKey stored in the first batch.
  auto counted = Calls(gw_a, {"Decrement:str=" + quota, "GetKeysAndValuesWithFilter:str=" + rate});
  EXPECT_EQ(counted[1], "<nil>||");
  EXPECT_EQ(counted[2], "json:{\"Keys\":[\"" + rate + "\"],\"Values\":[\"3\"]}||");
  EXPECT_EQ(seed_->Redis({"GET", quota}), "0");

  auto done = Calls(gw_a, {"DeleteKeys:strs=" + quota + "," + rate, DisconnectCall(group, node)});
  EXPECT_EQ(done[1], "bool:true||");
  EXPECT_EQ(done[2], "<nil>||");
  // The counter stood at 0, so EXISTS is asked: it tells a deleted key from one that holds zero.
  EXPECT_EQ(seed_->Redis({"EXISTS", quota}), "0");
  EXPECT_EQ(seed_->Redis({"EXISTS", "hybrid-node." + group + "_" + Key("na")}), "0");
}

}  // namespace
}  // namespace norq::e2e
