/*
 * Drives logins through the dispatcher's handler and then reads the stores back to see which
 * bindings, group indexes and node records were written. SeedSession supplies an organisation and
 * a key naming it, Call or CallWith sends the login, and Binding, Life and Members fetch what it
 * left behind. Several refusals are judged by two signs together, a false answer and an absent
 * binding, because a login that answers false must not leave the client bound. Tests change
 * SessionTimeout and EnableKeyRotation in the shared global configuration; the fixture's SetUp
 * resets both before the next test.
 */
#include "dispatcher/login.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "config/snapshot.h"
#include "dispatcher/client_auth.h"
#include "dispatcher/group_binding.h"
#include "dispatcher/group_limits.h"
#include "dispatcher/login_tenant.h"
#include "dispatcher/testing_fixture_test.h"
#include "gateway/apidef/rpc_requests.h"
#include "internal/storage/temporal/storage_manager.h"
#include "logger/logger.h"
#include "models/rpc_requests.h"
#include "node/handler.h"
#include "rpcnames/names.h"
#include "session/handler.h"
#include "storage/storage.h"

namespace norq::dispatcher {
namespace {

using testing::Answer;

// Read helpers over the stores that a login writes to. They drop storage errors, so a key that
// cannot be read looks the same as one that is absent.
class LoginTest : public testing::FunctionTableTest {
 protected:
  std::string Binding(const std::string& key) {
    std::string v;
    storage::RawKeyStore->GetKey(key, &v);
    return v;
  }
  // The time to live starts at 0, below the lower bounds used here, so a read that yields nothing
  // fails the check instead of passing it.
  int64_t Life(const std::string& key) {
    int64_t ttl = 0;
    storage::RawKeyStore->GetExp(key, &ttl);
    return ttl;
  }
  // Redis sets have no order; sorting makes the result comparable with a literal vector.
  std::vector<std::string> Members(const std::string& set) {
    auto m = storage::BackedCacheManager->GetUniquetSetMembers(set);
    std::sort(m.begin(), m.end());
    return m;
  }
};

TEST_F(LoginTest, LoginRefusesSessionsWithoutAHybridOrganisation) {
  const std::string org = Unique("org");
  const std::string off = Unique("org-off");
  // Seeded for its organisation record only: the key returned is dropped, and the "hybrid off"
  // case writes its own session naming this organisation. The other identifier, org, is never
  // seeded, which is what makes it the unknown organisation.
  SeedSession(off, false);
  const struct {
    const char* name;
    std::string session;  // "" leaves the key absent
  } cases[] = {
      {"no such key", ""},
      {"no UserData", R"({"other":{"org_id":"x"}})"},
      {"UserData not an object", R"({"UserData":"x"})"},
      {"numeric org_id", R"({"UserData":{"org_id":7}})"},
      {"hybrid off", R"({"UserData":{"org_id":")" + off + R"("}})"},
      {"unknown organisation", R"({"UserData":{"org_id":")" + org + R"("}})"},
  };
  for (const auto& c : cases) {
    const std::string key = Unique(std::string("key-") + c.name);
    const std::string client = Unique(std::string("client-") + c.name);
    // SetKey is skipped for the first case, so its login meets a key that does not exist rather
    // than one holding an empty session.
    if (!c.session.empty()) {
      ASSERT_FALSE(storage::SessionStorage->SetKey(key, c.session, 60));
    }
    Answer a = Call(client, rpcnames::kLogin, reflect::Dynamic::Of(key));
    // Get<bool>() also yields false when the response carries no bool, so the empty error is
    // needed to tell a refusal from a call that failed.
    EXPECT_EQ(a.error, "") << c.name;
    EXPECT_FALSE(a.Get<bool>()) << c.name;
    EXPECT_EQ(Binding(client), "") << c.name;
  }
}

TEST_F(LoginTest, LoginBindsTheClientForTheSessionTimeout) {
  const std::string org = Unique("org");
  const struct {
    int64_t timeout, want_min, want_max;
  } cases[] = {{0, 86000, 86400}, {-5, 86000, 86400}, {600, 590, 600}};
  // The bounds leave room for seconds that pass between the login and the reading of the life: 600
  // may read back as 590 to 600. Both 0 and -5 must fall back to 86400.
  for (const auto& c : cases) {
    config::SetGlobal([&](config::KespConfig* k) { k->SessionTimeout = c.timeout; });
    const std::string client = Unique("client-" + std::to_string(c.timeout));
    std::string key = SeedSession(org);
    ASSERT_TRUE(Call(client, rpcnames::kLogin, reflect::Dynamic::Of(key)).Get<bool>());
    EXPECT_EQ(Binding(client), org);
    EXPECT_GE(Life(client), c.want_min) << c.timeout;
    EXPECT_LE(Life(client), c.want_max) << c.timeout;
  }
  // Three clients logged in to the same organisation, yet one member is expected: a plain login
  // adds the same "ungrouped" entry each time, and a set keeps it once.
  EXPECT_EQ(Members("aaa-reload-groups-" + org),
            std::vector<std::string>{"aaa-reload." + org + ".ungrouped"});
  EXPECT_EQ(Members("aaa-idp-reload-groups-" + org),
            std::vector<std::string>{"aaa-idp-reload." + org + ".ungrouped"});
}

TEST_F(LoginTest, GroupLoginBindsTheGroupAndIndexesIt) {
  const std::string org = Unique("org");
  const struct {
    // An empty group is still a group login. Its index member is the organisation followed by a
    // bare dot and its binding ends in a bare colon, while the reload entry uses "ungrouped" in
    // place of the empty name.
    std::string group, member, reload_group;
  } cases[] = {{"g1", org + ".g1", "g1"}, {"", org + ".", "ungrouped"}};
  for (const auto& c : cases) {
    const std::string client = Unique("client-" + c.group);
    // Either package's record is accepted.
    gateway::apidef::GroupLoginRequest req;
    req.UserKey = SeedSession(org);
    req.GroupID = c.group;
    Answer a = CallWith(client, rpcnames::kLoginWithGroup, reflect::Ptr<decltype(req)>::Make(req));
    EXPECT_EQ(a.error, "");
    EXPECT_TRUE(a.Get<bool>()) << c.group;
    EXPECT_EQ(Binding(client), org);
    EXPECT_EQ(Binding(groupBindingKey(client)), org + ":" + c.group);
    // Searched rather than compared whole, because both cases share one organisation: by the
    // second pass the index holds the members of "g1" and of the empty group.
    auto groups = Members("groups-" + org);
    EXPECT_NE(std::find(groups.begin(), groups.end(), c.member), groups.end()) << c.group;
    auto reloads = Members("aaa-reload-groups-" + org);
    EXPECT_NE(std::find(reloads.begin(), reloads.end(), "aaa-reload." + org + "." + c.reload_group),
              reloads.end());
  }
}

// A login announced as "group" + another gateway's identifier binds only
// itself: the other gateway's group binding stays as its login wrote it.
TEST_F(LoginTest, LoginsNeverReachAnotherClientsGroupBinding) {
  const std::string org_b = Unique("org-b");
  const std::string gw_b = Unique("gw-b");
  models::GroupLoginRequest req;
  req.UserKey = SeedSession(org_b);
  req.GroupID = "gb";
  ASSERT_TRUE(
      CallWith(gw_b, rpcnames::kLoginWithGroup, reflect::Ptr<models::GroupLoginRequest>::Make(req))
          .Get<bool>());
  const std::string org_a = Unique("org-a");
  // A plain binding is stored under the client identifier itself, so this client's lands under
  // "group" followed by gw_b. If group bindings were keyed that way too, the login on the next
  // line would replace gw_b's "gb" binding.
  const std::string intruder = "group" + gw_b;
  LoggedIn(intruder, org_a);
  req.UserKey = SeedSession(org_a);
  req.GroupID = "ga";
  ASSERT_TRUE(CallWith(intruder, rpcnames::kLoginWithGroup,
                       reflect::Ptr<models::GroupLoginRequest>::Make(req))
                  .Get<bool>());
  // All four bindings are read only after both gateways have logged in, so an overwrite in either
  // direction would show.
  EXPECT_EQ(Binding(gw_b), org_b);
  EXPECT_EQ(Binding(groupBindingKey(gw_b)), org_b + ":gb");
  EXPECT_EQ(Binding(intruder), org_a);
  EXPECT_EQ(Binding(groupBindingKey(intruder)), org_a + ":ga");
  EXPECT_EQ(loginTenant(gw_b), org_b);
  EXPECT_EQ(loginTenant(Unique("never-logged-in")), "");
}

// Group ids beyond the length limit, and new groups of an organisation
// that has as many as it may, are refused before anything is written;
// groups already registered keep logging in.
TEST_F(LoginTest, GroupLoginsBeyondTheGroupLimitsAreRefused) {
  const std::string org = Unique("org");
  const std::string index = "groups-" + org;
  logger::Logger& logs = logger::GetLogger();
  std::vector<std::string> warnings;
  // Logs in as the given client and group with a node of its own, collecting warning lines only
  // while the call runs. The session is seeded before the capture starts, and the output is
  // detached afterwards because the callback refers to locals of this test.
  auto group_login = [&](const std::string& client, const std::string& group) {
    models::GroupLoginRequest req;
    req.UserKey = SeedSession(org);
    req.GroupID = group;
    // The node ID is the unique client name, so successive logins register distinct nodes. The
    // node's own group_id stays "g", separate from the group being tested.
    req.Node = reflect::Bytes(R"({"node_id":")" + client + R"(","group_id":"g","ttl":60})");
    logs.SetOutput([&](std::string_view line) {
      if (line.find("level=warning") != std::string::npos) warnings.emplace_back(line);
    });
    logs.SetTerminal(false);
    Answer a = CallWith(client, rpcnames::kLoginWithGroup,
                        reflect::Ptr<models::GroupLoginRequest>::Make(req));
    logs.SetOutput(nullptr);
    EXPECT_EQ(a.error, "");
    return a.Get<bool>();
  };
  // Asks the organisation's index directly, so a refused group can be shown to have left no member
  // behind.
  auto registered = [&](const std::string& group) {
    bool member = false;
    storage::BackedCacheManager->IsMemberOfUniqueSet(index, groupMember(org, group), &member);
    return member;
  };
  // The limit is inclusive: 256 bytes are accepted and 257 are refused.
  const std::string longest(kDefaultMaxGroupIDBytes, 'g');
  EXPECT_TRUE(group_login(Unique("c-longest"), longest));
  EXPECT_TRUE(registered(longest));
  const std::string too_long(kDefaultMaxGroupIDBytes + 1, 'g');
  const std::string refused = Unique("c-too-long");
  EXPECT_FALSE(group_login(refused, too_long));
  EXPECT_FALSE(registered(too_long));
  EXPECT_EQ(Binding(refused), "");
  EXPECT_EQ(Binding(groupBindingKey(refused)), "");
  // Exactly one warning after two logins also shows that the accepted one, at 256 bytes, logged
  // none.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("group ID of 257 bytes exceeds 256"), std::string::npos)
      << warnings[0];

  // Fill the index up to the limit.
  for (int64_t i = 2; i <= kDefaultMaxGroupsPerOrg; ++i) {
    storage::BackedCacheManager->AddToUniqueSet(index,
                                                groupMember(org, "seeded-" + std::to_string(i)), 0);
  }
  int64_t size = 0;
  ASSERT_FALSE(storage::BackedCacheManager->UniqueSetSize(index, &size));
  ASSERT_EQ(size, kDefaultMaxGroupsPerOrg);
  // Emptied so that the count below covers the newcomer's login alone.
  warnings.clear();
  const std::string newcomer = Unique("c-new");
  EXPECT_FALSE(group_login(newcomer, "one-more"));
  EXPECT_FALSE(registered("one-more"));
  EXPECT_EQ(Binding(newcomer), "");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("the organisation has 10000 groups"), std::string::npos)
      << warnings[0];
  // "seeded-7" was put into the index by the loop and no gateway has used it before, so membership
  // of the index is enough to let a login through at the limit.
  EXPECT_TRUE(group_login(Unique("c-known"), "seeded-7"));
  EXPECT_TRUE(group_login(Unique("c-longest-again"), longest));
  ASSERT_FALSE(storage::BackedCacheManager->UniqueSetSize(index, &size));
  // The size is unchanged, so logging in to a known group takes up no further place.
  EXPECT_EQ(size, kDefaultMaxGroupsPerOrg);
  // TearDown sweeps through Store, whereas this set of ten thousand members was written through
  // BackedCacheManager, so it is dropped here.
  storage::BackedCacheManager->DeleteKey(index);
}

TEST_F(LoginTest, GroupLoginWhoseNodeFailsToRegisterBindsNothing) {
  const std::string org = Unique("org");
  const std::string client = Unique("client");
  models::GroupLoginRequest req;
  req.UserKey = SeedSession(org);
  req.GroupID = "g";
  // The key and the group are good, so the unreadable node is the one reason left for the login to
  // be refused.
  const std::string bad = "{not json";
  req.Node = reflect::Bytes(bad);
  Answer a = CallWith(client, rpcnames::kLoginWithGroup,
                      reflect::Ptr<models::GroupLoginRequest>::Make(req));
  EXPECT_FALSE(a.Get<bool>());
  EXPECT_EQ(Binding(client), "");
  EXPECT_EQ(Binding(groupBindingKey(client)), "");
  // The gateway is not logged in, as it was told.
  EXPECT_EQ(Call(client, "GetKey", reflect::Dynamic::Of(Unique("k"))).error, kAccessDenied);
}

// A node belongs to the organisation whose gateway registered it: another
// organisation's group login may not overwrite it, nor its "Disconnect"
// remove it.
TEST_F(LoginTest, NodesOfAnotherOrganisationAreNeitherOverwrittenNorRemoved) {
  // The stored key joins the group_id and node_id found in the node's JSON, not the GroupID of the
  // login: "hybrid-node.", the group, "_" and "n1".
  const std::string node_key = "hybrid-node." + Unique("g") + "_n1";
  const std::string node = R"({"node_id":"n1","group_id":")" + Unique("g") + R"(","ttl":60})";
  auto group_login = [&](const std::string& client, const std::string& key,
                         const std::string& json) {
    models::GroupLoginRequest req;
    req.UserKey = key;
    req.GroupID = Unique("g");
    req.Node = reflect::Bytes(json);
    return CallWith(client, rpcnames::kLoginWithGroup,
                    reflect::Ptr<models::GroupLoginRequest>::Make(req));
  };
  const std::string owner = Unique("owner");
  ASSERT_TRUE(group_login(owner, SeedSession(Unique("org-b")), node).Get<bool>());

  const std::string intruder = Unique("intruder");
  // This client is logged in to its own organisation because "Disconnect" needs a bound client.
  // The forged login below goes out under a second identifier with no binding yet, so an empty
  // binding afterwards proves that the refusal wrote none.
  const std::string intruder_key = LoggedIn(intruder, Unique("org-a"));
  // Same node_id and group_id as the owner's node, hence the same stored key, but a ttl of 0
  // instead of 60, so an overwrite would change the stored text.
  const std::string forged = R"({"node_id":"n1","group_id":")" + Unique("g") + R"(","ttl":0})";
  Answer login = group_login(Unique("intruder-2"), intruder_key, forged);
  EXPECT_EQ(login.error, "");
  EXPECT_FALSE(login.Get<bool>());
  EXPECT_EQ(Binding(Unique("intruder-2")), "");
  // Only the node is set: "Disconnect" takes the organisation from the caller's binding, so one
  // request can serve both the intruder and the owner.
  models::GroupLoginRequest bye;
  bye.Node = reflect::Bytes(node);
  EXPECT_EQ(
      CallWith(intruder, rpcnames::kDisconnect, reflect::Ptr<models::GroupLoginRequest>::Make(bye))
          .error,
      node::kNodeOfOtherOrg);
  // Compared byte for byte, which covers both attempts: the node was neither replaced by the
  // forged one nor removed.
  std::string stored;
  ASSERT_FALSE(storage::Store->GetKey(node_key, &stored));
  EXPECT_EQ(stored, node);

  // The owner's own gateway removes it.
  EXPECT_EQ(
      CallWith(owner, rpcnames::kDisconnect, reflect::Ptr<models::GroupLoginRequest>::Make(bye))
          .error,
      "");
  // GetKey returns an error once the key is gone, so true here means that the node was removed.
  EXPECT_TRUE(storage::Store->GetKey(node_key, &stored));
}

TEST_F(LoginTest, WrongRequestTypesAreRefused) {
  const std::string client = Unique("client");
  // A bare string reaches the function in place of the record and is answered like any refused
  // login, with false and no error.
  Answer a = Call(client, rpcnames::kLoginWithGroup, reflect::Dynamic::Of(std::string("key")));
  EXPECT_EQ(a.error, "");
  EXPECT_FALSE(a.Get<bool>());
  // Disconnect authenticates first, then checks the type.
  EXPECT_EQ(Call(client, rpcnames::kDisconnect, reflect::Dynamic::Of(std::string("x"))).error,
            kAccessDenied);
  // The same call now gets past authentication, so the error changes from access denied to the one
  // about the request's type.
  LoggedIn(client, Unique("org"));
  EXPECT_EQ(Call(client, rpcnames::kDisconnect, reflect::Dynamic::Of(std::string("x"))).error,
            kInvalidGroupLoginData);
}

TEST_F(LoginTest, KeyRotationAnnouncesTheResetToTheGroup) {
  config::SetGlobal([](config::KespConfig* k) { k->EnableKeyRotation = true; });
  const std::string org = Unique("org");
  const std::string new_key = SeedSession(org);
  const std::string old_key = Unique("old-key");
  // The migration record links the old key, which has no session of its own, to the new key, whose
  // session names the organisation. A login with the old key can succeed only through this record.
  ASSERT_FALSE(session::UserSessions->SetKeyMigrationSession({old_key, new_key, org + ".G"}));
  models::GroupLoginRequest req;
  req.UserKey = old_key;
  req.GroupID = "G";
  auto ptr = reflect::Ptr<models::GroupLoginRequest>::Make(req);
  EXPECT_TRUE(CallWith(Unique("client"), rpcnames::kLoginWithGroup, ptr).Get<bool>());
  // The announcement is the old key, a dot, the new key and ":UserKeyReset", added to the set
  // named after the organisation and group.
  EXPECT_EQ(Members(org + ".G"),
            std::vector<std::string>{old_key + "." + new_key + ":UserKeyReset"});
  // The record served one login.
  EXPECT_FALSE(CallWith(Unique("client2"), rpcnames::kLoginWithGroup, ptr).Get<bool>());
  storage::BackedCacheManager->DeleteKey(org + ".G");
}

}  // namespace
}  // namespace norq::dispatcher
