// The keyspace and notification handlers against the test Redis: the sets
// they write (with their one-hour life), the reload queue they feed, and
// what they leave alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/ticker.h"
#include "config/snapshot.h"
#include "internal/storage/temporal/storage_manager.h"
#include "logger/logger.h"
#include "models/message_adapter.h"
#include "session/handler.h"
#include "storage/db_loader.h"
#include "storage/fanout/keyspace_handler.h"
#include "storage/fanout/notification_handler.h"
#include "storage/org_cache_entries.h"
#include "storage/org_data_cache.h"
#include "storage/storage.h"
#include "storage/store/dummy_store.h"
#include "storage/testing_redis_fixture_test.h"

namespace norq::storage::fanout {
namespace {

using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

// An in-memory master store that knows which organisation owns each API.
class OrgIndexStore : public store::DummyStore {
 public:
  // An unknown ID answers an error and leaves org_id as it was, which lets a test choose between a
  // notification that resolves to an organisation and one that does not.
  base::Error GetOrgForAPI(const std::string& api_id, std::string* org_id) override {
    auto it = owners.find(api_id);
    if (it == owners.end()) return base::New("api not found");
    *org_id = it->second;
    return {};
  }
  // API ID to the ID of the organisation owning it.
  std::map<std::string, std::string> owners;
};

// Backlog sets and session records live under two separate managers, so a test can tell what a
// handler queued for gateways from what the session handler wrote. Both are installed in
// process-wide variables that the handlers read.
class FanOutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NORQ_REQUIRE_REDIS();
    config::SetGlobal([](config::KespConfig* c) {
      *c = config::KespConfig();
      // Both switches gate events: with the sync worker off key creates are dropped, and with key
      // rotation off user key resets are. Tests turn one off to check that.
      c->SyncWorker.Enabled = true;
      c->EnableKeyRotation = true;
    });
    InitializeCache();
    backlog_ = testing::TestManager("fanout-backlog");
    sessions_ = testing::TestManager("fanout-sessions");
    ASSERT_TRUE(backlog_ && sessions_);
    BackedCacheManager = backlog_;
    session::UserSessions = std::make_shared<session::Handler>(sessions_, nullptr);
    store_ = std::make_shared<OrgIndexStore>();
    Db = std::make_shared<DBLoader>(store_);
    // The reload queue can log from a thread of its own, so lines are gathered under a lock. The
    // callback holds this fixture and must be removed before the fixture is destroyed.
    log_.SetOutput([this](std::string_view line) {
      std::lock_guard lock(lines_mu_);
      lines_.emplace_back(line);
    });
    log_.SetTerminal(false);
  }
  void TearDown() override {
    // Logging is detached first, so nothing written during the rest of the teardown reaches
    // lines_.
    log_.SetOutput(nullptr);
    SetReloadQueue(nullptr);
    for (auto& m : {backlog_, sessions_}) {
      // Either manager is null if SetUp was skipped or failed early, and TearDown runs all the
      // same.
      if (m) m->DeleteScanMatch(m->KeyPrefix() + "*");
    }
    BackedCacheManager.reset();
    session::UserSessions.reset();
    Db.reset();
  }

  // Calls the handler directly, without publishing on a channel, so the sets can be read as soon
  // as it returns.
  void Keyspace(const std::string& body) { HandleKeySpaceOperation(models::MessageAdapter(body)); }
  void Notify(const std::string& body) { HandleRedisReloadMsg(models::MessageAdapter(body)); }
  std::vector<std::string> Members(const std::string& set) {
    return backlog_->GetUniquetSetMembers(set);
  }
  // Fills the group index of organisation "o". Entries are whole set names: "g1" is stored as
  // "o.g1", the very set that events are then written to. A life of 0 means no expiry.
  void Groups(const std::vector<std::string>& groups) {
    for (const std::string& g : groups) backlog_->AddToUniqueSet("groups-o", "o." + g, 0);
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(lines_mu_);
    return lines_;
  }

  logger::Logger& log_ = logger::GetLogger();
  std::mutex lines_mu_;
  std::vector<std::string> lines_;
  std::shared_ptr<internal::storage::temporal::StorageManager> backlog_, sessions_;
  std::shared_ptr<OrgIndexStore> store_;
};

TEST_F(FanOutTest, KeyEventsReachTheOrganisationAndEveryGroup) {
  Groups({"g1", "g2"});
  Keyspace(R"({"event":"key_event.update","data":{"Org":"o","Key":"k1"}})");
  // Without suppressReset an update queues two members, the key itself and a quota reset for it.
  EXPECT_THAT(Members("o"), UnorderedElementsAre("k1", "k1:resetQuota"));
  EXPECT_THAT(Members("o.g1"), UnorderedElementsAre("k1", "k1:resetQuota"));
  EXPECT_THAT(Members("o.g2"), UnorderedElementsAre("k1", "k1:resetQuota"));
  for (const char* set : {"o", "o.g1", "o.g2"}) {
    int64_t ttl = 0;
    ASSERT_FALSE(backlog_->GetExp(set, &ttl));
    // The life is set to 3600 seconds and counts down from the write, so the lower bound leaves
    // 100 seconds for a slow run.
    EXPECT_GT(ttl, 3500) << set;
    EXPECT_LE(ttl, 3600) << set;
  }
  // The index set never expires.
  int64_t ttl = 0;
  ASSERT_FALSE(backlog_->GetExp("groups-o", &ttl));
  // Redis answers -1 for a key that exists without an expiry.
  EXPECT_EQ(ttl, -1);

  // An event naming its group reaches that group only.
  Keyspace(R"({"event":"key_event.delete","data":{"Org":"o","Key":"k2","Group":"g9"}})");
  // "g9" is not in the index, yet its set is written: a named group is used as given, and the
  // indexed ones are passed over.
  EXPECT_THAT(Members("o.g9"), UnorderedElementsAre("k2", "k2:resetQuota"));
  EXPECT_THAT(Members("o.g1"), UnorderedElementsAre("k1", "k1:resetQuota"));
}

TEST_F(FanOutTest, WithoutGroupsOnlyTheOrganisationHears) {
  Keyspace(
      R"({"event":"oauth_client_event.update","data":{"Org":"o","ApiId":"a","ClientId":"c"}})");
  EXPECT_THAT(Members("o"), UnorderedElementsAre("c"));
  // With the owner known, the notification gets past the organisation lookup; what keeps it from
  // writing is that "o" has no group index.
  store_->owners["api-1"] = "o";
  Notify(R"({"command":"DeleteAPICache","payload":"api-1"})");
  EXPECT_TRUE(backlog_->GetKeys("*").size() == 1u) << "only the organisation set exists";
}

TEST_F(FanOutTest, MalformedAndDroppedEventsWriteNothingAndLogOnce) {
  Groups({"g1"});
  const struct {
    std::string body;
    size_t error_lines;
  } cases[] = {
      {"not json", 1},
      {R"({"event":"key_event.update","data":{"Key":"k"}})", 1},
      {R"({"event":"key_event.update","data":{"Org":"o","Key":5}})", 1},
      {R"({"event":"key_event.update","data":"text"})", 1},
  };
  for (const auto& c : cases) {
    lines_.clear();
    Keyspace(c.body);
    std::vector<std::string> lines = Lines();
    // Handled events also log lines at other levels, such as "Keyspace event detected", so only
    // the error lines are counted.
    EXPECT_EQ(std::count_if(
                  lines.begin(), lines.end(),
                  [](const std::string& l) { return l.find("level=error") != std::string::npos; }),
              static_cast<long>(c.error_lines))
        << c.body;
  }
  EXPECT_TRUE(Members("o").empty());
  EXPECT_TRUE(Members("o.g1").empty());

  // Creates are dropped silently while the sync worker is off.
  config::SetGlobal([](config::KespConfig* c) { c->SyncWorker.Enabled = false; });
  lines_.clear();
  Keyspace(R"({"event":"key_event.create","data":{"Org":"o","Key":"k"}})");
  // The one line is the detection notice; the drop itself adds none.
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_NE(Lines()[0].find("Keyspace event detected"), std::string::npos);
  EXPECT_TRUE(Members("o").empty());
  // The next well-formed event is handled normally.
  Keyspace(R"({"event":"key_event.update","data":{"Org":"o","Key":"k","suppressReset":"1"}})");
  // suppressReset "1" leaves out the "k:resetQuota" member that the update would otherwise add.
  EXPECT_THAT(Members("o"), UnorderedElementsAre("k"));
  EXPECT_THAT(Members("o.g1"), UnorderedElementsAre("k"));
}

TEST_F(FanOutTest, HashedKeysAreMaskedInLogLines) {
  Groups({"g1"});
  const std::string digest = "9f86d081884c7d659a2feaa0c55ad015";
  Keyspace(R"({"event":"hashed_key_event.update","data":{"Org":"o","Key":")" + digest + R"("}})");
  // Only the key's own member carries ":hashed"; the quota reset is queued under the bare digest.
  // Gateways need the full value in the set, while the log lines below must not contain it.
  EXPECT_THAT(Members("o.g1"), UnorderedElementsAre(digest + ":hashed", digest + ":resetQuota"));
  for (const std::string& line : Lines()) EXPECT_EQ(line.find(digest), std::string::npos) << line;
}

TEST_F(FanOutTest, CertificateRemovalLeavesTheCache) {
  Groups({"g1"});
  // The entry is put under "cert-raw-" plus the certificate ID, so its absence afterwards shows
  // that the event removed it.
  OrgDataCache().Set("cert-raw-c1", std::any(std::string("pem")));
  Keyspace(R"({"event":"certificate_event.delete","data":{"Org":"o","certId":"c1"}})");
  EXPECT_FALSE(OrgDataCache().Get("cert-raw-c1"));
  EXPECT_THAT(Members("o"), UnorderedElementsAre("c1"));
  // The two kinds of set get different members: the organisation's holds the bare ID, a group's
  // adds the suffix that says what happened.
  EXPECT_THAT(Members("o.g1"), UnorderedElementsAre("c1:CertificateRemoved"));
}

TEST_F(FanOutTest, UserKeyResetWritesOneMigrationPerGroup) {
  Groups({"g1", "g2"});
  Keyspace(R"({"event":"user_key_event.reset","data":{"Org":"o","OldKey":"old","NewKey":"new"}})");
  // A reset is queued for the groups alone; the organisation's own set gets nothing.
  EXPECT_TRUE(Members("o").empty());
  for (const std::string g : {"g1", "g2"}) {
    EXPECT_THAT(Members("o." + g), UnorderedElementsAre("old.new:UserKeyReset")) << g;
    // The session handler keys the record by the group alone.
    std::string record;
    // For the group set "o.g1" the record's key is "migration-g1-old": the organisation prefix is
    // stripped before the session handler sees the group.
    EXPECT_FALSE(sessions_->GetKey("migration-" + g + "-old", &record)) << g;
    EXPECT_NE(record.find(R"("new_session_id":"new")"), std::string::npos) << record;
  }
  // Off: nothing at all.
  config::SetGlobal([](config::KespConfig* c) { c->EnableKeyRotation = false; });
  Keyspace(R"({"event":"user_key_event.reset","data":{"Org":"o","OldKey":"x","NewKey":"y"}})");
  // Still only the first reset; had the second been handled, "x.y:UserKeyReset" would be here too.
  EXPECT_THAT(Members("o.g1"), UnorderedElementsAre("old.new:UserKeyReset"));
}

TEST_F(FanOutTest, NotificationsFeedTheReloadQueueAndGroupNotices) {
  Groups({"g1", "g2"});
  store_->owners["api-1"] = "o";
  std::mutex mu;
  std::vector<std::string> reloaded;
  // The test owns the tick channel, so the queue advances on the ticks sent below and not on a
  // timer.
  auto ticks = std::make_shared<base::Ticker::TickChannel>(1);
  // The callback stands in for DoReload and records each organisation it is given. It may run on
  // another thread, hence the mutex around reloaded.
  SetReloadQueue(reload::NewQueue(base::Background(), ticks, [&](const std::string& org) {
    std::lock_guard lock(mu);
    reloaded.push_back(org);
    return base::Error();
  }));
  // An API command carries an API ID that must be resolved to its owner, so "api-1" queues "o";
  // PolicyChanged carries the organisation itself, so "o2" is queued as it is. The unhandled
  // commands would show up as "o3" or "o4" if they queued anything.
  for (const char* body : {
           R"({"command":"ApiAdded","payload":"api-1"})",
           R"({"command":"ApiUpdated","payload":"api-unknown"})",
           R"({"command":"ApiRemoved","payload":""})",
           R"({"command":"PolicyChanged","payload":"o2"})",
           R"({"command":"NoticeConfigUpdated","payload":"o3"})",
           R"({"command":"Whatever","payload":"o4"})",
           R"({"command":"DeleteAPICache","payload":"api-1"})",
           R"({"command":"InvalidateJWKSCacheForAPI","payload":"api-1"})",
           R"({"command":"DeleteAPICache","payload":"api-unknown"})",
       }) {
    Notify(body);
  }
  ASSERT_TRUE(ReloadQueue()->shouldReload());
  for (int i = 0; i < 3; ++i) ticks->Send(base::Ticker::Tick());
  // Waits at most 200 times 10 ms, two seconds, and leaves early once both reloads are in.
  for (int i = 0; i < 200; ++i) {
    {
      // The lock ends with this block, before the sleep, so the callback can append in the
      // meantime.
      std::lock_guard lock(mu);
      if (reloaded.size() >= 2) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  {
    std::lock_guard lock(mu);
    // ElementsAre also checks the order: organisations are reloaded in the order they were queued.
    EXPECT_THAT(reloaded, ::testing::ElementsAre("o", "o2"));
  }
  for (const char* g : {"o.g1", "o.g2"}) {
    // The cache notices go straight to the group sets, without waiting for the reload queue.
    EXPECT_THAT(Members(g),
                UnorderedElementsAre("api-1:DeleteAPICache", "api-1:InvalidateJWKSCacheForAPI"));
  }
  EXPECT_TRUE(Members("o").empty());
  std::vector<std::string> lines = Lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.find("Could not extract organization") != std::string::npos;
                          }),
            2);
}

TEST_F(FanOutTest, IdentityProviderChangesReachEveryIdPBacklog) {
  // The provider backlogs have an index of their own, apart from "groups-o", which again lists
  // whole set names.
  backlog_->AddToUniqueSet("aaa-idp-reload-groups-o", "aaa-idp-reload.o.g1", 0);
  // Only the presence of these entries is checked, so plain integers do as values.
  OrgDataCache().Set("o-client-idps", std::any(1));
  OrgDataCache().Set("o-other", std::any(2));
  Notify(
      R"({"command":"ClientIdPChanged","payload":"{\"org_id\":\"o\",\"client_idp_id\":\"idp-1\"}"})");
  EXPECT_FALSE(OrgDataCache().Get("o-client-idps"));
  EXPECT_TRUE(OrgDataCache().Get("o-other"));
  // The providers' generation moved, so a load under way is not cached as
  // current; the organisation's own generation stays.
  EXPECT_EQ(currentClientIdPGenerations("o"), (clientIdPGenerations{0, 1}));
  // The ungrouped set is written although the index does not list it, so gateways without a group
  // hear of the change too.
  EXPECT_THAT(Members("aaa-idp-reload.o.ungrouped"), UnorderedElementsAre("idp-1"));
  EXPECT_THAT(Members("aaa-idp-reload.o.g1"), UnorderedElementsAre("idp-1"));

  lines_.clear();
  // "{}" parses but names no organisation, while "nope" is not JSON; each takes its own error path
  // and logs one line.
  Notify(R"({"command":"ClientIdPChanged","payload":"{}"})");
  Notify(R"({"command":"ClientIdPChanged","payload":"nope"})");
  std::vector<std::string> lines = Lines();
  // This must be an ASSERT, since the checks below index both lines.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("NoticeClientIdPChanged payload missing org_id"), std::string::npos);
  EXPECT_NE(lines[1].find("Could not parse NoticeClientIdPChanged payload: "), std::string::npos);
}

}  // namespace
}  // namespace norq::storage::fanout
