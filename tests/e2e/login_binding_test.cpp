// Who a connection is served as, end to end: two built vorl-norq bridges
// over one test Redis and MongoDB, two organisations A and B, the Go
// gateway stand-in as both organisations' gateways. A connection that
// never logged in is not served as a gateway that connected without a
// preamble, whatever identifier it announces; a login announced as
// "group" + another gateway's identifier leaves that gateway's group alone;
// and what Go gateways do keeps working: several connections under one
// identifier share one login, and a second bridge on the same Redis serves
// a gateway that logged in on the first.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testing_control_plane_seed.h"
#include "testing_gateway_process.h"
#include "testing_master_store_seed.h"
#include "testing_served_control_plane.h"
#include "testing_serving_process.h"

namespace norq::e2e {
namespace {

std::string OrgID(int n) { return ProcessObjectID("5b1d", n); }
const std::string kOrgA = OrgID(1);
const std::string kOrgB = OrgID(2);

constexpr char kDenied[] = "<nil>|Access Denied|";
constexpr char kTrue[] = "bool:true||";

class LoginBindingTest : public ServedControlPlaneTest<LoginBindingTest> {
 public:
  static constexpr bool kOnPostgres = false;

 protected:
  static void SetUpTestSuite() {
    if (!OpenMongoSeeds("binding")) return;
    bool ok = master_->Organisation(kOrgA, true) && master_->Organisation(kOrgB, true);
    for (const auto& [api, org] :
         std::vector<std::pair<std::string, std::string>>{{"api-a", kOrgA}, {"api-b", kOrgB}}) {
      SeededAPI def;
      def.api_id = def.name = api + "-" + id_;
      def.org = org;
      ok = ok && master_->API(def);
    }
    if (!ok) {
      seed_failed_ = true;
      return;
    }
    for (const auto& [stem, org] :
         std::vector<std::pair<std::string, std::string>>{{"a", kOrgA}, {"b", kOrgB}}) {
      seed_->Redis({"SET", "vorl-admin-api-" + Key(stem),
                    R"({"UserData":{"org_id":")" + org + R"(","id":"u1"}})", "EX", "600"});
      seed_->Redis({"SET", ApiKey(stem), R"({"org_id":")" + org + R"(","rate":)" + stem + "1}",
                    "EX", "600"});
    }
    // Both bridges serve the same control plane; only their ports differ.
    Serve("", "info");
    second_port_ = FreePort();
    second_ = new ServingProcess(Config(second_port_, ""), {"VORL_LOGLEVEL=info"});
  }
  static void TearDownTestSuite() {
    delete second_;
    second_ = nullptr;
    EndServing({"*" + id_ + "*", "*" + kOrgA.substr(0, 18) + "*"});
  }
  void SetUp() override {
    ServedControlPlaneTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(second_ && second_->Running()) << (second_ ? second_->Log() : "");
  }

  static std::string Key(const std::string& stem) { return "e2e-bind-" + stem + "-" + id_; }
  static std::string ApiKey(const std::string& stem) { return "apikey-" + Key(stem); }
  static std::string Session(const std::string& stem) {
    return std::string("string:{\"org_id\":\"") + (stem == "a" ? kOrgA : kOrgB) +
           "\",\"rate\":" + stem + "1}||";
  }
  std::string Client(const std::string& stem) const {
    return stem + "-" + id_ + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  static std::string GroupLogin(const std::string& stem, const std::string& group) {
    return "LoginWithGroup:rec=*models.GroupLoginRequest:{\"UserKey\":\"" + Key(stem) +
           "\",\"GroupID\":\"" + group + "\"}";
  }
  static std::string Definitions(const std::string& org) {
    return "GetApiDefinitions:rec=*models.DefRequest:{\"OrgId\":\"" + org + "\"}";
  }
  static bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

  // The stand-in's arguments for one connection to bridge (0 or 1): with
  // a preamble announcing client, or none when client is null.
  static std::vector<std::string> Args(int bridge, const char* client,
                                       const std::vector<std::string>& calls) {
    std::vector<std::string> args = {"-addr",      LoopbackAddr(bridge == 0 ? port_ : second_port_),
                                     "-dial-wait", "60s",
                                     "-timeout",   "20s"};
    if (client) args.insert(args.end(), {"-preamble", "-id", client});
    int n = 0;
    for (const std::string& call : calls) args.push_back(std::to_string(++n) + ":." + call);
    return args;
  }
  // The answers by call id ("<value>|<error>|<wire error>").
  static std::map<int, std::string> Answers(const std::vector<std::string>& lines) {
    std::map<int, std::string> out;
    for (const std::string& line : lines) {
      size_t bar = line.find('|');
      if (bar != std::string::npos) out[std::stoi(line.substr(0, bar))] = line.substr(bar + 1);
    }
    return out;
  }
  static std::map<int, std::string> Calls(int bridge, const char* client,
                                          const std::vector<std::string>& calls) {
    GatewayRun run = RunGateway(Args(bridge, client, calls));
    EXPECT_EQ(run.status, 0) << (run.lines.empty() ? "" : run.lines.back());
    return Answers(run.lines);
  }
  static std::string Binding(const std::string& key) {
    return seed_->Redis({"GET", "vorl-kesp-sessions." + key});
  }

  inline static uint16_t second_port_ = 0;
  inline static ServingProcess* second_ = nullptr;
};

// B's gateway connects without a preamble, so the bridge knows it by its
// IP address. A connection announcing that address is a stranger: refused
// before it logs in, and bound apart from B when it logs in with A's key.
TEST_F(LoginBindingTest, AnAnnouncedAddressIsNotTheGatewayKnownByThatAddress) {
  // Calls of one connection run side by side, so each login has a run of
  // its own before the calls that need it.
  ASSERT_EQ(Calls(0, nullptr, {"Login:str=" + Key("b")})[1], kTrue);
  ASSERT_EQ(Calls(0, nullptr, {"GetKey:str=" + ApiKey("b")})[1], Session("b"));

  auto stranger = Calls(0, "127.0.0.1",
                        {"GetKey:str=" + ApiKey("b"), "GetKeys:str=" + ApiKey("b"),
                         Definitions(kOrgB), "CheckReload:str=" + kOrgB});
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(stranger[i], kDenied) << i;
  ASSERT_EQ(Calls(0, "127.0.0.1", {"Login:str=" + Key("a")})[1], kTrue);
  auto as_a = Calls(0, "127.0.0.1", {"GetKey:str=" + ApiKey("a"), Definitions(kOrgB)});
  EXPECT_EQ(as_a[1], Session("a"));
  EXPECT_EQ(as_a[2], kDenied);
  // A's login bound the announced identifier apart; B's binding is not A's
  // (other suites may log in without a preamble from this address too).
  EXPECT_EQ(Binding("~127.0.0.1"), kOrgA);
  EXPECT_NE(Binding("127.0.0.1"), kOrgA);

  // Announcing the address with a port, as the bridge names a client whose
  // announcement was empty, is no way in either.
  const GatewayRun empty = RunGateway(Args(0, "", {"Login:str=" + Key("b")}));
  ASSERT_EQ(Answers(empty.lines)[1], kTrue);
  EXPECT_EQ(Binding(empty.local), kOrgB);
  EXPECT_EQ(Calls(0, empty.local.c_str(), {"GetKey:str=" + ApiKey("b")})[1], kDenied);
}

// A logs in announced as "group" + B's identifier, with and without a
// group: B's group binding stays, and B's reload polls read its group.
TEST_F(LoginBindingTest, ALoginAsGroupPlusAnIdentifierLeavesThatGatewaysGroupAlone) {
  const std::string gw_b = Client("gw-b");
  ASSERT_EQ(Calls(0, gw_b.c_str(), {GroupLogin("b", "gb")})[1], kTrue);
  const std::string intruder = "group" + gw_b;
  auto a = Calls(0, intruder.c_str(), {"Login:str=" + Key("a"), GroupLogin("a", "ga")});
  ASSERT_EQ(a[1], kTrue);
  ASSERT_EQ(a[2], kTrue);
  EXPECT_EQ(Binding(gw_b), kOrgB);
  EXPECT_EQ(Binding("~group" + gw_b), kOrgB + ":gb");
  EXPECT_EQ(Binding(intruder), kOrgA);
  EXPECT_EQ(Binding("~group" + intruder), kOrgA + ":ga");

  seed_->Redis({"SADD", "vorl-kesp-cachev5-aaa-reload." + kOrgB + ".gb", "reload-" + id_});
  seed_->Redis({"SADD", "vorl-kesp-cachev5-aaa-idp-reload." + kOrgB + ".gb", "idp-" + id_});
  auto polls = Calls(0, gw_b.c_str(), {"CheckReload:str=" + kOrgB, "CheckIdPReload:str=" + kOrgB});
  EXPECT_EQ(polls[1], kTrue);
  EXPECT_EQ(polls[2], "[]string:[idp-" + id_ + "]||");
}

// A gateway's connections share the identifier it announces: one login on
// the first serves all four, side by side.
TEST_F(LoginBindingTest, FourConnectionsUnderOneIdentifierShareOneLogin) {
  const std::string gw = Client("gw-a");
  const std::vector<std::string> linger = {"-linger", "3s"};
  auto lingering = [&](std::vector<std::string> args) {
    args.insert(args.begin(), linger.begin(), linger.end());
    return std::make_unique<GatewayProcess>(args);
  };
  std::vector<std::unique_ptr<GatewayProcess>> conns;
  conns.push_back(lingering(Args(0, gw.c_str(), {"Login:str=" + Key("a")})));
  ASSERT_NE(conns[0]->ReadLine(std::chrono::seconds(30)).find("local "), std::string::npos);
  ASSERT_EQ(conns[0]->ReadLine(std::chrono::seconds(30)), "1|" + std::string(kTrue));
  for (int i = 1; i < 4; ++i) {
    conns.push_back(
        lingering(Args(0, gw.c_str(), {"GetKey:str=" + ApiKey("a"), Definitions(kOrgA)})));
  }
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(conns[i]->Wait(), 0);
    auto r = Answers(conns[i]->Lines());
    EXPECT_EQ(r[1], Session("a")) << i;
    EXPECT_TRUE(Has(r[2], "api-a-" + id_)) << i << " " << r[2].substr(0, 200);
    EXPECT_EQ(conns[i]->Lines().back(), "open") << i;
  }
  EXPECT_EQ(conns[0]->Wait(), 0);
  EXPECT_EQ(conns[0]->Lines().back(), "open");
}

// The binding lives in Redis, so the second bridge serves a gateway that
// logged in on the first under the same identifier, group included.
TEST_F(LoginBindingTest, ASecondBridgeOnTheSameRedisServesTheLoggedInGateway) {
  const std::string gw = Client("gw-b");
  ASSERT_EQ(Calls(0, gw.c_str(), {GroupLogin("b", "g2")})[1], kTrue);
  seed_->Redis({"SADD", "vorl-kesp-cachev5-aaa-reload." + kOrgB + ".g2", "reload-" + id_});
  auto r = Calls(1, gw.c_str(),
                 {"GetKey:str=" + ApiKey("b"), Definitions(kOrgB), "CheckReload:str=" + kOrgB});
  EXPECT_EQ(r[1], Session("b"));
  EXPECT_TRUE(Has(r[2], "api-b-" + id_)) << r[2].substr(0, 200);
  EXPECT_EQ(r[3], kTrue);
  // A stranger on the second bridge is still a stranger.
  EXPECT_EQ(Calls(1, Client("gw-x").c_str(), {"GetKey:str=" + ApiKey("b")})[1], kDenied);
}

}  // namespace
}  // namespace norq::e2e
