// API ownership end to end: with enable_ownership on, each gateway sees
// the APIs that the user it logged in as may see (admins and unowned APIs
// always; otherwise the user among the API's user owners or its group
// among the group owners), from definitions seeded in the master database
// as a control plane writes them: MongoDB and, built with
// NORQ_E2E_MASTER_STORE "postgres", PostgreSQL, with the same assertions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

// Object identifiers unique to the process.
std::string Oid(int n) { return ProcessObjectID("5f3f", n); }
const std::string kOrg = Oid(1);
const std::string kUser1 = Oid(2);
const std::string kUser2 = Oid(3);
const std::string kGroup = Oid(4);

#ifdef NORQ_E2E_MASTER_STORE
constexpr bool kOnPostgres = std::string_view(NORQ_E2E_MASTER_STORE) == "postgres";
#else
constexpr bool kOnPostgres = false;
#endif

class OwnershipTest : public ServedControlPlaneTest<OwnershipTest> {
 public:
  static constexpr bool kOnPostgres = norq::e2e::kOnPostgres;

 protected:
  static void SetUpTestSuite() {
    const std::string redis = Env("NORQ_TEST_REDIS_ADDR");
    std::string missing;
    if (redis.empty() || !MasterStoreAvailable(kOnPostgres, &missing) || !HaveGateway()) return;
    id_ = std::to_string(::getpid());
    seed_ = new ControlPlaneSeed(kOnPostgres ? "" : Env("NORQ_TEST_MONGO_URL"), redis,
                                 "norq_e2e_owner_" + id_);
    master_ = NewMasterStoreSeed(kOnPostgres, seed_, "owner").release();
    bool ok = master_ != nullptr && master_->Organisation(kOrg, true);
    auto api = [&](const std::string& name, std::vector<std::string> users,
                   std::vector<std::string> groups) {
      SeededAPI def;
      def.api_id = Api(name);
      def.org = kOrg;
      def.name = name;
      def.user_owners = std::move(users);
      def.user_group_owners = std::move(groups);
      return ok && master_->API(def);
    };
    ok = api("open", {}, {});
    ok = api("mine", {kUser1}, {});
    ok = api("theirs", {kUser2}, {});
    ok = api("team", {kUser2}, {kGroup});
    if (!ok) {
      seed_failed_ = true;
      return;
    }
    const struct {
      const char* stem;
      std::string user_data;
    } users[] = {
        {"user1", R"({"org_id":")" + kOrg + R"(","id":")" + kUser1 + R"("})"},
        {"member", R"({"org_id":")" + kOrg + R"(","id":"5f0000000000000000000077","group_id":")" +
                       kGroup + R"("})"},
        {"admin",
         R"({"org_id":")" + kOrg +
             R"(","id":"5f0000000000000000000078","user_permissions":{"IsAdmin":"admin"}})"},
    };
    for (const auto& u : users) {
      seed_->Redis({"SET", "vorl-admin-api-" + Key(u.stem), R"({"UserData":)" + u.user_data + "}",
                    "EX", "600"});
    }
    Serve(R"(, "enable_ownership": true)", "info");
  }
  static void TearDownTestSuite() { EndServing({"*" + id_ + "*"}); }

  static std::string Key(const std::string& stem) { return "e2e-own-" + stem + "-" + id_; }
  static std::string Api(const std::string& stem) { return "api-" + stem + "-" + id_; }

  // The answer to one call on a connection of its own ("<value>|<error>|").
  std::string One(const std::string& client, const std::string& call) {
    GatewayRun run = RunGateway({"-addr", LoopbackAddr(port_), "-preamble", "-id", client,
                                 "-dial-wait", "60s", "-timeout", "20s", "1:." + call});
    EXPECT_EQ(run.status, 0);
    for (const std::string& line : run.lines) {
      if (line.rfind("1|", 0) == 0) return line.substr(2);
    }
    return "";
  }
  // Logs in as the session key's user, then asks for the definitions (calls
  // on one connection run at once, so the login goes first on its own).
  std::string DefinitionsOf(const std::string& user) {
    const std::string client = "own-" + user + "-" + id_;
    EXPECT_EQ(One(client, "Login:str=" + Key(user)), "bool:true||") << user;
    return One(client, "GetApiDefinitions:rec=*models.DefRequest:{\"OrgId\":\"" + kOrg + "\"}");
  }
};

TEST_F(OwnershipTest, EachGatewaySeesWhatItsUserMay) {
  const struct {
    const char* user;
    std::vector<std::string> visible, hidden;
  } cases[] = {
      {"user1", {"open", "mine"}, {"theirs", "team"}},
      {"member", {"open", "team"}, {"mine", "theirs"}},
      {"admin", {"open", "mine", "theirs", "team"}, {}},
  };
  for (const auto& c : cases) {
    const std::string defs = DefinitionsOf(c.user);
    for (const std::string& api : c.visible) {
      EXPECT_NE(defs.find(Api(api)), std::string::npos)
          << c.user << " misses " << api << ": " << defs;
    }
    for (const std::string& api : c.hidden) {
      EXPECT_EQ(defs.find(Api(api)), std::string::npos)
          << c.user << " sees " << api << ": " << defs;
    }
  }
  // The same user asking again gets the same answer (the shared cache
  // keeps users apart).
  const std::string again = DefinitionsOf("user1");
  EXPECT_EQ(again.find(Api("theirs")), std::string::npos) << again;
}

}  // namespace
}  // namespace norq::e2e
