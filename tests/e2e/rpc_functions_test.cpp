// The function table end to end: the built vorl-norq over the test Redis
// and a master database seeded as a control plane writes it, called by
// the Go gateway stand-in with the records a gateway sends. The suite runs
// on MongoDB and, built with NORQ_E2E_MASTER_STORE "postgres", on
// PostgreSQL, with the same assertions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "testing_control_plane_seed.h"
#include "testing_gateway_process.h"
#include "testing_master_store_seed.h"
#include "testing_served_control_plane.h"
#include "testing_serving_process.h"

namespace norq::e2e {
namespace {

// Object identifiers of the seeded organisations, unique to the process
// so that the sets named after them are its own.
std::string OrgID(int n) { return ProcessObjectID("5f1e", n); }
// Unique to each role: kOrg owns the logins, kOtherOrg is hybrid as well, so a refusal for it can
// only come from ownership, and kColdOrg is the one seeded without the hybrid flag.
const std::string kOrg = OrgID(1);
const std::string kOtherOrg = OrgID(2);
const std::string kColdOrg = OrgID(3);

#ifdef NORQ_E2E_MASTER_STORE
// Comparing through string_view compares characters, which == on two string literals would not,
// and settles the store at compile time. A macro value other than "postgres" means MongoDB.
constexpr bool kOnPostgres = std::string_view(NORQ_E2E_MASTER_STORE) == "postgres";
#else
constexpr bool kOnPostgres = false;
#endif

class RPCFunctionsTest : public ServedControlPlaneTest<RPCFunctionsTest> {
 public:
  // The qualified name is needed, since within this declaration a bare kOnPostgres already names
  // the member itself.
  static constexpr bool kOnPostgres = norq::e2e::kOnPostgres;

 protected:
  // Runs once, before the first test, and in a fixed order: master store rows, then login keys in
  // Redis, then the server, so that the server starts on complete data. Tests share this state and
  // must keep their own key and client names.
  static void SetUpTestSuite() {
    const std::string redis = Env("NORQ_TEST_REDIS_ADDR");
    std::string missing;
    if (redis.empty() || !MasterStoreAvailable(kOnPostgres, &missing) || !HaveGateway()) return;
    id_ = std::to_string(::getpid());
    seed_ = new ControlPlaneSeed(kOnPostgres ? "" : Env("NORQ_TEST_MONGO_URL"), redis,
                                 "norq_e2e_rpc_" + id_);
    // The raw static pointer takes over ownership, so the seed outlives this function.
    master_ = NewMasterStoreSeed(kOnPostgres, seed_, "rpc").release();
    // Every step is guarded by ok, so the first failure skips the later writes and a null master_
    // is never dereferenced.
    bool ok = master_ != nullptr;
    ok = ok && master_->Organisation(kOrg, true);
    ok = ok && master_->Organisation(kOtherOrg, true);
    ok = ok && master_->Organisation(kColdOrg, false);
    for (const auto& [api, tag] : std::vector<std::pair<std::string, std::string>>{
             {"api-red", "red"}, {"api-blue", "blue"}}) {
      SeededAPI def;
      def.api_id = def.name = api;
      def.org = kOrg;
      def.tags = {tag};
      ok = ok && master_->API(def);
    }
    // Seeded only to be missed: no answer to a client of kOrg may contain this definition.
    SeededAPI other;
    other.api_id = "api-other";
    other.org = kOtherOrg;
    ok = ok && master_->API(other);
    ok = ok && master_->Policy("5f1e000000000000000000a1", "pol-1", "gold", kOrg);
    ok = ok && master_->ClientIdP("idp-1", kOrg, "corp",
                                  R"({"api-red":{"scope_to_policy":{"read":"pol-1"}}})");
    if (!ok) {
      // Returning here leaves the server unstarted, and the flag records that seeding failed
      // rather than that a service was absent.
      seed_failed_ = true;
      return;
    }
    // A login key is a JSON record that ties the key to an organisation. The records expire after
    // 600 seconds, so an aborted run leaves none behind, but logins after that time would fail.
    // Key("absent") is deliberately not written.
    for (const auto& [key, org] : std::vector<std::pair<std::string, std::string>>{
             {Key("own"), kOrg}, {Key("other"), kOtherOrg}, {Key("cold"), kColdOrg}}) {
      seed_->Redis({"SET", "vorl-admin-api-" + key,
                    R"({"UserData":{"org_id":")" + org + R"(","id":"u1"}})", "EX", "600"});
    }
    Serve(R"(, "forward_analytics_to_ulvo": true)", Env("NORQ_E2E_LOGLEVEL"));
  }
  // Two patterns cover the names that carry the process id and those that carry an organisation
  // id. The second uses only the first 18 of the 24 characters, leaving the last six free to
  // differ.
  static void TearDownTestSuite() { EndServing({"*" + id_ + "*", "*" + kOrg.substr(0, 18) + "*"}); }

  // In process 4242, Key("own") gives "e2e-own-4242". It reads id_, so it is useful only once
  // SetUpTestSuite has set that.
  static std::string Key(const std::string& stem) { return "e2e-" + stem + "-" + id_; }
  // The test's name is part of the client id, so a login made in one test does not carry over to
  // another. Call it only inside a running test, because current_test_info() is null elsewhere.
  std::string Client(const std::string& stem) const {
    return stem + "-" + id_ + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  // Runs the calls on one connection announced as client; answers by
  // call id ("<value>|<error>|<wire error>").
  std::map<int, std::string> Calls(const std::string& client, const std::vector<std::string>& calls,
                                   const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"-addr", LoopbackAddr(port_), "-preamble", "-id",
                                     client,  "-dial-wait",        "60s",       "-timeout",
                                     "20s"};
    // Extra flags go in before the calls, so that all flags precede the positional arguments.
    args.insert(args.end(), extra.begin(), extra.end());
    // Call names travel with the leading dot of the unnamed service.
    for (const std::string& call : calls) {
      // Only the first colon matters: "1:GetKey:str=a:b" becomes "1:.GetKey:str=a:b". Each call
      // must therefore begin with its id and a colon.
      size_t colon = call.find(':');
      args.push_back(call.substr(0, colon + 1) + "." + call.substr(colon + 1));
    }
    GatewayRun run = RunGateway(args);
    // An EXPECT, since the fatal ASSERT forms cannot be used in a function that returns a value.
    EXPECT_EQ(run.status, 0) << (run.lines.empty() ? "" : run.lines.back());
    std::map<int, std::string> out;
    for (const std::string& line : run.lines) {
      // Lines without a bar are not answers. They are joined under -1, an id no call uses, where a
      // test can look for the connection state reported with -linger.
      size_t bar = line.find('|');
      if (bar == std::string::npos) {
        out[-1] += line;
        continue;
      }
      // "1|bool:true||" is stored as out[1] = "bool:true||". Keying by id makes the order in which
      // answers arrive irrelevant.
      out[std::stoi(line.substr(0, bar))] = line.substr(bar + 1);
    }
    return out;
  }
  std::string One(const std::string& client, const std::string& call) {
    return Calls(client, {"1:" + call})[1];
  }
  void Login(const std::string& client, const std::string& key = Key("own")) {
    const std::string answer = One(client, "Login:str=" + key);
    const std::string log = process_->Log();
    // Only the last 6000 characters of the log are shown. A failure here leaves Login but not the
    // calling test, which goes on to its next statement.
    ASSERT_EQ(answer, "bool:true||") << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
  }
};

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(RPCFunctionsTest, LoginsBindOnlyKeysOfHybridOrganisations) {
  const struct {
    std::string call, want;
  } cases[] = {
      {"Login:str=" + Key("own"), "bool:true||"},
      {"Login:str=" + Key("cold"), "bool:false||"},
      {"Login:str=" + Key("absent"), "bool:false||"},
      {"LoginWithGroup:rec=*models.GroupLoginRequest:{\"UserKey\":\"" + Key("own") +
           "\",\"GroupID\":\"g1\"}",
       "bool:true||"},
      {"LoginWithGroup:rec=*apidef.GroupLoginRequest:{\"UserKey\":\"" + Key("own") + "\"}",
       "bool:true||"},
      {"LoginWithGroup:str=" + Key("own"), "bool:false||"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets a fresh client, c1 to c6, so a binding made by an earlier success cannot
    // influence a later refusal.
    EXPECT_EQ(One(Client("c" + std::to_string(++n)), c.call), c.want) << c.call;
  }
  // A client that never logged in is refused; "Ping" needs no login.
  EXPECT_EQ(One(Client("stranger"), "GetKey:str=x"), "<nil>|Access Denied|");
  EXPECT_EQ(One(Client("stranger"), "Ping"), "bool:true||");
  EXPECT_EQ(One(Client("stranger"), "Disconnect:rec=*models.GroupLoginRequest:{}"),
            "<nil>|Access Denied|");
  // The two successful group logins leave one member each, and the one without a GroupID ends in a
  // bare dot. Redis sets have no order, so both orders pass. The match is exact: another group
  // login for kOrg in this suite could break it.
  std::string groups = seed_->Redis({"SMEMBERS", "vorl-kesp-cachev5-groups-" + kOrg});
  EXPECT_TRUE(groups == kOrg + ".g1\n" + kOrg + "." || groups == kOrg + ".\n" + kOrg + ".g1")
      << groups;
}

TEST_F(RPCFunctionsTest, DefinitionsOfTheOwnOrganisationFilteredByTags) {
  const std::string client = Client("defs");
  Login(client);
  auto r = Calls(
      client,
      {std::string("1:GetApiDefinitions:rec=*models.DefRequest:{\"OrgId\":\"") + kOrg + "\"}",
       std::string("2:GetApiDefinitions:rec=*apidef.DefRequest:{\"OrgId\":\"") + kOrg +
           "\",\"Tags\":[\"red\"]}",
       std::string("3:GetApiDefinitions:rec=*models.DefRequest:{\"OrgId\":\"") + kOtherOrg + "\"}",
       std::string("4:GetPolicies:str=") + kOrg, std::string("5:GetPolicies:str=") + kOtherOrg,
       std::string("6:GetClientIdPs:rec=*models.DefRequest:{\"OrgId\":\"") + kOrg + "\"}",
       std::string("7:GetClientIdP:rec=*models.IdPRequest:{\"OrgId\":\"") + kOrg +
           "\",\"ClientIdPID\":\"idp-1\"}",
       "8:GetApiDefinitions:str=x",
       std::string("9:GetClientIdP:rec=*apidef.DefRequest:{\"OrgId\":\"") + kOrg + "\"}"});
  EXPECT_TRUE(Has(r[1], "api-red") && Has(r[1], "api-blue")) << r[1];
  EXPECT_FALSE(Has(r[1], "api-other")) << r[1];
  EXPECT_TRUE(Has(r[2], "api-red") && !Has(r[2], "api-blue")) << r[2];
  // The organisation exists, is hybrid and has an API, so this shows that the request's OrgId is
  // checked against the client's login.
  EXPECT_EQ(r[3], "<nil>|Access Denied|");
  EXPECT_TRUE(Has(r[4], "gold")) << r[4];
  EXPECT_EQ(r[5], "<nil>|Access Denied|");
  EXPECT_TRUE(Has(r[6], "idp-1")) << r[6];
  EXPECT_TRUE(Has(r[7], "idp-1")) << r[7];
  EXPECT_EQ(r[8], "<nil>|input interface not supported|");
  EXPECT_EQ(r[9], "<nil>|input interface not supported|");
}

TEST_F(RPCFunctionsTest, KeyFunctionsWithTheirRefusals) {
  const std::string client = Client("keys");
  Login(client);
  const std::string k = Key("value");
  const std::string counter = Key("counter");
  // The writes have a batch of their own because calls sharing a connection may complete in any
  // order; the reads below need them finished.
  auto w = Calls(client, {"1:SetKey:rec=*models.InboundData:{\"KeyName\":\"" + k +
                              "\",\"SessionState\":\"hello\",\"Timeout\":60}",
                          "2:IncrememntWithExpire:rec=*apidef.InboundData:{\"KeyName\":\"" +
                              counter + "\",\"Expire\":60}",
                          "3:AppendToSet:rec=*models.InboundData:{\"KeyName\":\"" + Key("list") +
                              "\",\"Value\":\"v\"}"});
  EXPECT_EQ(w[1], "<nil>||");
  EXPECT_EQ(w[2], "int64:1||");
  EXPECT_EQ(w[3], "<nil>||");
  auto r =
      Calls(client, {"1:GetKey:str=" + k, "2:GetKeys:str=" + k, "3:GetExp:str=" + k,
                     "4:GetKeysAndValuesWithFilter:str=" + k, "5:Decrement:str=" + counter,
                     "6:SetRollingWindow:rec=*models.InboundData:{}", "7:GetKeysAndValues:str="});
  EXPECT_EQ(r[1], "string:hello||");
  EXPECT_EQ(r[2], "[]string:[" + k + "]||");
  // Redis reports -1 for a key without expiry, so this checks that the Timeout of 60 was applied.
  // The exact remainder depends on timing.
  EXPECT_TRUE(r[3].rfind("int64:", 0) == 0 && r[3] != "int64:-1||") << r[3];
  EXPECT_EQ(r[4], "json:{\"Keys\":[\"" + k + "\"],\"Values\":[\"hello\"]}||");
  EXPECT_EQ(r[5], "<nil>||");
  EXPECT_EQ(r[6], "int:0||");
  // An empty filter may return keys of other tests too, so only the shape is checked.
  EXPECT_EQ(r[7].rfind("json:{\"Keys\":", 0), 0u) << r[7];

  // This key maps the client to its organisation. If a client could write it, call 1 below would
  // move the client to kOtherOrg.
  const std::string binding = "vorl-kesp-sessions." + client;
  auto refused =
      Calls(client,
            {"1:SetKey:rec=*models.InboundData:{\"KeyName\":\"" + binding +
                 "\",\"SessionState\":\"" + kOtherOrg + "\"}",
             "2:SetKey:rec=*models.InboundData:{\"KeyName\":\"x-apikey-1\"}",
             "3:SetKey:rec=*models.InboundData:{\"KeyName\":\"cert-1\"}",
             "4:DeleteKey:str=oauth-" + Key("c"), "5:DeleteRawKey:str=" + binding,
             "6:DeleteKeys:strs=" + k + ",vorl-kesp-ownership." + client,
             "7:Decrement:str=vorl-admin-api-" + Key("own"),
             "8:IncrememntWithExpire:rec=*models.InboundData:{\"KeyName\":\"" + binding + "\"}",
             "9:AppendToSet:rec=*models.InboundData:{\"KeyName\":\"" + binding + "\"}",
             "10:SetKey:str=not-a-record", "11:IncrememntWithExpire:int=3",
             "12:GetGroupKeySpaceUpdate:str=x"},
            {"-linger", "300ms"});
  EXPECT_EQ(refused[1], "<nil>|write dissallowed for internal keys|");
  EXPECT_EQ(refused[2], "<nil>|write dissallowed for API Tokens|");
  EXPECT_EQ(refused[3], "<nil>|write dissallowed for API Certificates|");
  EXPECT_EQ(refused[4], "<nil>|Write dissallowed for API Tokens and oauth clients|");
  // Call 6 mixes the ordinary key k with an internal one and must be refused as a whole; the last
  // line of the test confirms that k survived.
  for (int id : {5, 6, 7, 8, 9}) {
    EXPECT_EQ(refused[id], "<nil>|write dissallowed for internal keys|") << id;
  }
  // Wrong payload types are answered, and the connection stays open.
  EXPECT_EQ(refused[10], "<nil>|not supported input type|");
  EXPECT_EQ(refused[11], "<nil>|unsupported input type|");
  EXPECT_EQ(refused[12], "<nil>|input type not supported|");
  EXPECT_TRUE(Has(refused[-1], "open")) << refused[-1];
  // The binding still names the client's own organisation.
  EXPECT_EQ(seed_->Redis({"GET", binding}), kOrg);
  EXPECT_EQ(One(client, std::string("GetKeySpaceUpdate:str=") + kOtherOrg), "<nil>|Access Denied|");
  EXPECT_EQ(One(client, "GetKey:str=" + k), "string:hello||");
}

TEST_F(RPCFunctionsTest, BacklogPollsAfterControlPlaneWrites) {
  const std::string client = Client("polls");
  Login(client);
  const std::string org = kOrg;
  // These writes go straight to Redis, standing in for the control plane: one set each for key
  // events, reloads and the group "gx". Nothing is written for identity providers, so call 4
  // expects an empty list.
  seed_->Redis({"SADD", "vorl-kesp-cachev5-" + org, Key("k1") + ":created"});
  seed_->Redis({"SADD", "vorl-kesp-cachev5-aaa-reload." + org + ".ungrouped", "notice"});
  seed_->Redis({"SADD", "vorl-kesp-cachev5-" + org + ".gx", "m1"});
  auto r =
      Calls(client, {"1:GetKeySpaceUpdate:str=" + org, "2:CheckReload:str=" + org,
                     "3:GetGroupKeySpaceUpdate:rec=*apidef.GroupKeySpaceRequest:{\"OrgID\":\"" +
                         org + "\",\"GroupID\":\"gx\"}",
                     "4:CheckIdPReload:str=" + org});
  EXPECT_EQ(r[1], "[]string:[" + Key("k1") + ":created]||");
  EXPECT_EQ(r[2], "bool:true||");
  EXPECT_EQ(r[3], "[]string:[m1]||");
  EXPECT_EQ(r[4], "[]string:[]||");
  // Polling empties the backlog: the same calls now find no key event and no reload.
  auto again = Calls(client, {"1:GetKeySpaceUpdate:str=" + org, "2:CheckReload:str=" + org});
  EXPECT_EQ(again[1], "[]string:[]||");
  EXPECT_EQ(again[2], "bool:false||");
}

TEST_F(RPCFunctionsTest, AnalyticsOfAnotherOrganisationAreDropped) {
  const std::string client = Client("analytics");
  Login(client);
  const std::string own_api = Key("own-api");
  const std::string other_api = Key("other-api");
  auto record = [](const std::string& api, const std::string& org) {
    return "{\"api_id\":\"" + api + "\",\"org_id\":\"" + org +
           "\",\"timestamp\":\"2026-01-02T03:04:05Z\"}";
  };
  const std::string batch = "[" + record(own_api, kOrg) + "," + record(other_api, kOtherOrg) + "]";
  // The call succeeds although one of its two records is dropped, so the sender is not told.
  EXPECT_EQ(One(client, "PurgeAnalyticsData:str=" + batch), "<nil>||");
  // The range 0 to -1 reads the whole list. Its name is not specific to this process, so the
  // records are recognised by API ids that carry the process id. There is no wait: the records
  // must be stored before the call is answered.
  const std::string list = seed_->Redis({"LRANGE", "analytics-vorl-system-analytics", "0", "-1"});
  EXPECT_TRUE(Has(list, own_api)) << list;
  EXPECT_FALSE(Has(list, other_api)) << list;
}

}  // namespace
}  // namespace norq::e2e
