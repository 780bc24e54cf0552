// Two organisations' keys in the one namespace that gateways share, end to
// end: the built vorl-norq over the test Redis and MongoDB, the Go gateway
// stand-in as the gateway of each. Organisation A's gateway reads B's keys
// (its key session, the counters beside it, its certificates and their
// index, its sync marker, its OAuth clients and their index) as missing
// keys, lists none of them, and every write or delete it tries is refused
// and leaves them as they were in Redis; the bridge's own TLS certificate
// reaches no gateway. A's own keys answer as they always did, and the
// listings stop with an error past their bounds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testing_control_plane_seed.h"
#include "testing_gateway_process.h"
#include "testing_master_store_seed.h"
#include "testing_served_control_plane.h"
#include "testing_serving_process.h"

namespace norq::e2e {
namespace {

std::string OrgID(int n) { return ProcessObjectID("5f8b", n); }
const std::string kOrgA = OrgID(1);
const std::string kOrgB = OrgID(2);
// A certificate's SHA-256 fingerprint: certificate ids are their
// organisation's id followed by one.
const std::string kPrint = "9c1f0e2d3b4a5968778695a4b3c2d1e0f9e8d7c6b5a493827160f5e4d3c2b1a0";

// The answers of the Part's missing key: "GetKey" answers the store's
// "Key not found", "GetExp" -2.
constexpr char kMissing[] = "<nil>|Key not found|";
constexpr char kNoExpiry[] = "int64:-2||";
constexpr char kOthersKey[] = "<nil>|write dissallowed for another organisation's keys|";
constexpr char kTokenWrite[] = "<nil>|write dissallowed for API Tokens|";
constexpr char kCertWrite[] = "<nil>|write dissallowed for API Certificates|";
constexpr char kTokenDelete[] = "<nil>|Write dissallowed for API Tokens and oauth clients|";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class OrganisationKeysTest : public ServedControlPlaneTest<OrganisationKeysTest> {
 public:
  static constexpr bool kOnPostgres = false;

 protected:
  static void SetUpTestSuite() {
    const std::string redis = Env("NORQ_TEST_REDIS_ADDR");
    std::string missing;
    if (redis.empty() || !MasterStoreAvailable(false, &missing) || !HaveGateway()) return;
    id_ = std::to_string(::getpid());
    seed_ = new ControlPlaneSeed(Env("NORQ_TEST_MONGO_URL"), redis, "norq_e2e_orgkeys_" + id_);
    master_ = NewMongoSeed(seed_).release();
    if (!master_->Organisation(kOrgA, true) || !master_->Organisation(kOrgB, true)) {
      seed_failed_ = true;
      return;
    }
    for (const auto& [stem, org] :
         std::vector<std::pair<std::string, std::string>>{{"a", kOrgA}, {"b", kOrgB}}) {
      seed_->Redis({"SET", "vorl-admin-api-" + Key(stem),
                    R"({"UserData":{"org_id":")" + org + R"(","id":"u1"}})", "EX", "600"});
    }
    Serve(R"(, "server_options": {"ssl_certificates": [")" + BridgeCert() + R"("]})",
          Env("NORQ_E2E_LOGLEVEL"));
  }
  static void TearDownTestSuite() {
    EndServing({"*" + id_ + "*", "*" + kOrgA.substr(0, 18) + "*"});
  }

  void SetUp() override {
    ServedControlPlaneTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    pem_ = ReadFile(NORQ_SOURCE_DIR "/src/gateway/certs/testdata/chain.pem");
    ASSERT_FALSE(pem_.empty());
    for (const auto& [key, value] : KeysOf("b", kOrgB)) Seed(key, value);
    for (const auto& [key, value] : KeysOf("a", kOrgA)) Seed(key, value);
    Seed("cert-raw-" + BridgeCert(), pem_);
  }

  static std::string Key(const std::string& stem) { return "e2e-" + stem + "-" + id_; }
  static std::string BridgeCert() { return "bridge-" + id_; }
  std::string Client(const std::string& stem) const {
    return stem + "-" + id_ + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  // What a control plane, the gateways and the bridge keep for an
  // organisation in the shared namespace; lists are written as "list:"
  // and their one item.
  std::vector<std::pair<std::string, std::string>> KeysOf(const std::string& stem,
                                                          const std::string& org) const {
    const std::string session = R"({"org_id":")" + org + R"(","rate":5})";
    return {
        {"apikey-" + Key(stem), session},
        {"quota-" + Key(stem), "9"},
        {"rate-limit-" + Key(stem), "3"},
        {"cert-" + org + kPrint, pem_},
        {"cert-raw-" + org + kPrint, pem_},
        {"cert-" + org + "-index", "list:" + org + kPrint},
        {"syncworker-" + Key("group") + "-" + org, Key("group")},
        {"oauth-data.api-" + stem + ".oauth-client-index." + org, "list:api.client." + id_},
        {"oauth-clientid." + Key(stem), R"({"client_id":"c","org_id":")" + org + R"("})"},
    };
  }
  static void Seed(const std::string& key, const std::string& value) {
    seed_->Redis({"DEL", key});
    if (value.starts_with("list:")) {
      seed_->Redis({"RPUSH", key, value.substr(5)});
    } else {
      seed_->Redis({"SET", key, value, "EX", "600"});
    }
  }
  static std::string Snapshot(const std::string& key) {
    return seed_->Redis({"TYPE", key}) + "|" + seed_->Redis({"DUMP", key});
  }
  static std::string Inbound(const std::string& key, const std::string& extra = "") {
    return "rec=*models.InboundData:{\"KeyName\":\"" + key + "\"" + extra + "}";
  }

  // Runs the calls on one connection announced as client (on the bridge at
  // port, 0 for the suite's); answers by call id ("<value>|<error>|<wire
  // error>").
  std::map<int, std::string> Calls(const std::string& client, const std::vector<std::string>& calls,
                                   uint16_t port = 0) {
    std::vector<std::string> args = {"-addr",     LoopbackAddr(port ? port : port_),
                                     "-preamble", "-id",
                                     client,      "-dial-wait",
                                     "60s",       "-timeout",
                                     "20s"};
    int n = 0;
    for (const std::string& call : calls) args.push_back(std::to_string(++n) + ":." + call);
    GatewayRun run = RunGateway(args);
    EXPECT_EQ(run.status, 0) << (run.lines.empty() ? "" : run.lines.back());
    // A certificate's text spans lines: they belong to the answer before.
    std::map<int, std::string> out;
    std::string* last = nullptr;
    for (const std::string& line : run.lines) {
      const size_t bar = line.find('|');
      const bool numbered =
          bar != std::string::npos && bar > 0 && line.find_first_not_of("0123456789") == bar;
      if (numbered) {
        last = &out[std::stoi(line.substr(0, bar))];
        *last = line.substr(bar + 1);
      } else if (last) {
        *last += "\n" + line;
      }
    }
    return out;
  }
  std::string LoggedIn(const std::string& stem) {
    const std::string client = Client("gw-" + stem);
    EXPECT_EQ(Calls(client, {"Login:str=" + Key(stem)})[1], "bool:true||");
    return client;
  }

  std::string pem_;
};

TEST_F(OrganisationKeysTest, ReadsOfAnotherOrganisationsKeysAnswerAsMissingKeys) {
  const std::string gw_a = LoggedIn("a");
  std::vector<std::string> targets;
  for (const auto& [key, value] : KeysOf("b", kOrgB)) targets.push_back(key);
  targets.push_back("cert-raw-" + BridgeCert());
  targets.push_back("cert-" + BridgeCert());
  std::vector<std::string> calls = {"GetKey:str=" + Key("absent"), "GetExp:str=" + Key("absent")};
  for (const std::string& key : targets) {
    calls.push_back("GetKey:str=" + key);
    calls.push_back("GetExp:str=" + key);
  }
  auto r = Calls(gw_a, calls);
  // A key that is not there at all answers the same.
  EXPECT_EQ(r[1], kMissing);
  EXPECT_EQ(r[2], kNoExpiry);
  for (size_t i = 0; i < targets.size(); ++i) {
    EXPECT_EQ(r[int(2 * i) + 3], kMissing) << targets[i];
    EXPECT_EQ(r[int(2 * i) + 4], kNoExpiry) << targets[i];
  }
  // B's gateway still reads its own session and certificate.
  const std::string gw_b = LoggedIn("b");
  auto own = Calls(gw_b, {"GetKey:str=apikey-" + Key("b"), "GetKey:str=cert-" + kOrgB + kPrint});
  EXPECT_EQ(own[1], "string:{\"org_id\":\"" + kOrgB + "\",\"rate\":5}||");
  EXPECT_TRUE(own[2].starts_with("string:-----BEGIN CERTIFICATE-----")) << own[2];
}

TEST_F(OrganisationKeysTest, ListingsLeaveOutAnotherOrganisationsKeysAndTheBridgesCertificate) {
  const std::string gw_a = LoggedIn("a");
  auto r = Calls(gw_a, {"GetKeys:str=*" + id_ + "*", "GetKeys:str=cert-", "GetKeys:str=oauth-data.",
                        "GetKeys:str=syncworker-", "GetKeysAndValuesWithFilter:str=*" + id_ + "*",
                        "GetKeysAndValuesWithFilter:str=cert-", "GetKeysAndValues:str="});
  ASSERT_EQ(r.size(), 7u);
  std::vector<std::string> theirs;
  for (const auto& [key, value] : KeysOf("b", kOrgB)) theirs.push_back(key);
  theirs.push_back("cert-raw-" + BridgeCert());
  for (const auto& [id, answer] : r) {
    EXPECT_TRUE(answer.ends_with("||")) << id << " " << answer.substr(0, 300);
    for (const std::string& key : theirs) EXPECT_FALSE(Has(answer, key)) << id << " lists " << key;
    EXPECT_FALSE(Has(answer, kOrgB)) << id;
  }
  // A's own keys are all listed.
  const std::string names = r[1] + r[2] + r[3] + r[4];
  for (const auto& [key, value] : KeysOf("a", kOrgA)) {
    EXPECT_TRUE(Has(names, key)) << key;
    EXPECT_TRUE(Has(r[7], "\"" + key + "\"")) << key;
  }
  EXPECT_TRUE(Has(r[5], "\"apikey-" + Key("a") + "\"")) << r[5].substr(0, 300);
  EXPECT_TRUE(Has(r[6], "\"cert-" + kOrgA + kPrint + "\"")) << r[6].substr(0, 300);
}

// Calls on one connection run side by side; every call below aims at a
// different key or leaves it as it is.
TEST_F(OrganisationKeysTest, WritesAndDeletesOfAnotherOrganisationsKeysAreRefused) {
  std::map<std::string, std::string> before;
  std::vector<std::string> targets;
  for (const auto& [key, value] : KeysOf("b", kOrgB)) targets.push_back(key);
  targets.push_back("cert-raw-" + BridgeCert());
  for (const std::string& key : targets) before[key] = Snapshot(key);

  const std::string gw_a = LoggedIn("a");
  const std::string handed = Key("handed");
  std::vector<std::string> calls;
  std::vector<std::string> want;
  auto call = [&](const std::string& c, const std::string& w) {
    calls.push_back(c);
    want.push_back(w);
  };
  for (const std::string& key : targets) {
    const bool token = Has(key, "apikey-");
    const bool cert = Has(key, "cert-");
    call("SetKey:" + Inbound(key, ",\"SessionState\":\"{}\",\"Timeout\":60"), token  ? kTokenWrite
                                                                              : cert ? kCertWrite
                                                                                     : kOthersKey);
    call("DeleteKey:str=" + key, token || cert || Has(key, "oauth-") ? kTokenDelete : kOthersKey);
    call("DeleteRawKey:str=" + key, kOthersKey);
    call("DeleteKeys:strs=" + Key("free") + "," + key, kOthersKey);
    call("Decrement:str=" + key, kOthersKey);
    call("IncrememntWithExpire:" + Inbound(key, ",\"Expire\":60"), kOthersKey);
    call("AppendToSet:" + Inbound(key, ",\"Value\":\"forged\""), kOthersKey);
    call("SetRollingWindow:" + Inbound(key, ",\"Per\":60,\"Expire\":60"), kOthersKey);
  }
  // Nor may A hand a key of its own naming to B.
  call("SetKey:" + Inbound(handed, ",\"SessionState\":\"{\\\"org_id\\\":\\\"" + kOrgB +
                                       "\\\"}\",\"Timeout\":60"),
       kOthersKey);
  auto r = Calls(gw_a, calls);
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(r[int(i) + 1], want[i]) << calls[i];
  for (const auto& [key, was] : before) EXPECT_EQ(Snapshot(key), was) << key;
  EXPECT_EQ(seed_->Redis({"EXISTS", handed}), "0");
  EXPECT_FALSE(process_->WaitForLine({"Unauthorized upstream write detected!"}).empty());
}

TEST_F(OrganisationKeysTest, AGatewaysOwnKeysAnswerAsBefore) {
  const std::string gw_a = LoggedIn("a");
  const std::string cert = "cert-" + kOrgA + kPrint;
  const std::string index = "cert-" + kOrgA + "-index";
  const std::string marker = "syncworker-" + Key("group") + "-" + kOrgA;
  const std::string quota = "quota-" + Key("a");
  const std::string rate = "rate-limit-" + Key("a");
  const std::string client = "oauth-clientid." + Key("a");
  auto r = Calls(
      gw_a,
      {"GetKey:str=apikey-" + Key("a"), "GetKey:str=" + cert, "GetKey:str=" + client,
       "GetExp:str=" + quota, "IncrememntWithExpire:" + Inbound(quota, ",\"Expire\":60"),
       "Decrement:str=" + rate, "AppendToSet:" + Inbound(index, ",\"Value\":\"" + kOrgA + "x\""),
       "SetKey:" + Inbound(marker, ",\"SessionState\":\"g\",\"Timeout\":60"),
       "SetKey:" + Inbound(Key("own-new"), ",\"SessionState\":\"{\\\"org_id\\\":\\\"" + kOrgA +
                                               "\\\"}\",\"Timeout\":60")});
  EXPECT_EQ(r[1], "string:{\"org_id\":\"" + kOrgA + "\",\"rate\":5}||");
  EXPECT_TRUE(r[2].starts_with("string:-----BEGIN CERTIFICATE-----")) << r[2];
  EXPECT_EQ(r[3], "string:{\"client_id\":\"c\",\"org_id\":\"" + kOrgA + "\"}||");
  EXPECT_TRUE(r[4].starts_with("int64:") && r[4] != kNoExpiry) << r[4];
  EXPECT_EQ(r[5], "int64:10||");
  EXPECT_EQ(r[6], "<nil>||");
  EXPECT_EQ(r[7], "<nil>||");
  EXPECT_EQ(r[8], "<nil>||");
  EXPECT_EQ(r[9], "<nil>||");
  EXPECT_EQ(seed_->Redis({"GET", rate}), "2");
  const std::string items = seed_->Redis({"LRANGE", index, "0", "-1"});
  EXPECT_TRUE(Has(items, kOrgA + kPrint) && Has(items, kOrgA + "x")) << items;
  EXPECT_EQ(seed_->Redis({"GET", marker}), "g");
  EXPECT_EQ(seed_->Redis({"GET", Key("own-new")}), "{\"org_id\":\"" + kOrgA + "\"}");

  auto deleted = Calls(gw_a, {"DeleteKeys:strs=" + quota + "," + rate + "," + Key("own-new"),
                              "DeleteRawKey:str=" + index, "DeleteKey:str=" + marker});
  EXPECT_EQ(deleted[1], "bool:true||");
  EXPECT_EQ(deleted[2], "bool:true||");
  EXPECT_EQ(deleted[3], "bool:true||");
  for (const std::string& key : {quota, rate, Key("own-new"), index, marker}) {
    EXPECT_EQ(seed_->Redis({"EXISTS", key}), "0") << key;
  }
}

// A second bridge on the same Redis, with small listing bounds set through
// its environment, serves A's gateway under the binding the first one made.
TEST_F(OrganisationKeysTest, ListingsPastTheirBoundsAnswerAnError) {
  const std::string gw_a = LoggedIn("a");
  constexpr int kMany = 30;
  for (int i = 0; i < kMany; ++i) {
    seed_->Redis({"SET", Key("many") + "-" + std::to_string(i), "v", "EX", "600"});
  }
  seed_->Redis({"SET", Key("big"), std::string(3000, 'x'), "EX", "600"});
  const uint16_t port = FreePort();
  std::string config = ServerConfig(port);
  config.resize(config.rfind(", \"analytics\""));
  config += R"(, "analytics": )" + master_->AnalyticsSection() + "}";
  ServingProcess bounded(config,
                         {"VORL_NORQ_KEYLISTING_MAXKEYS=20", "VORL_NORQ_KEYLISTING_MAXBYTES=2000"});
  ASSERT_TRUE(bounded.Running()) << bounded.Log();
  auto r = Calls(gw_a,
                 {"GetKeys:str=" + Key("many"), "GetKeysAndValuesWithFilter:str=" + Key("many"),
                  "GetKeysAndValuesWithFilter:str=" + Key("big"), "GetKeys:str=" + Key("big"),
                  "GetKeys:str=" + Key("many") + "-1"},
                 port);
  const std::string too_many = "key listing stopped: more than 20 keys match the filter; narrow it";
  EXPECT_EQ(r[1], "<nil>|" + too_many + "|");
  EXPECT_EQ(r[2], "<nil>|" + too_many + "|");
  EXPECT_EQ(r[3], "<nil>|key listing stopped: the answer exceeds 2000 bytes; narrow the filter|");
  EXPECT_EQ(r[4], "[]string:[" + Key("big") + "]||");
  // 1 and 10 to 19: within the bounds.
  EXPECT_TRUE(r[5].starts_with("[]string:[") && r[5].ends_with("||")) << r[5];
  EXPECT_EQ(std::count(r[5].begin(), r[5].end(), ' ') + 1, 11) << r[5];
}

}  // namespace
}  // namespace norq::e2e
