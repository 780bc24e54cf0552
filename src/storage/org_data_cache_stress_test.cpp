// Many request tasks reading one organisation's answers with short
// deadlines while its data keeps changing: every answer must be one the
// store held at some point and never older than the last change announced
// (an invalidation, or a reload, that finished) before the request began,
// and nothing may race (run under TSan too).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "config/snapshot.h"
#include "storage/db_loader.h"
#include "storage/org_cache_entries.h"
#include "storage/org_data_cache.h"
#include "storage/storage.h"
#include "storage/store/dummy_store.h"
#include "storage/testing_redis_fixture_test.h"

namespace norq::storage {
namespace {

// Answers version n of the org: n APIs, n policies. Each list's version is
// read when its query begins and answered a little later, so changes land
// while loads are under way.
class VersionedStore : public store::DummyStore {
 public:
  base::Error LoadAPIDefinitions(const std::string&, const reflect::Slice<std::string>&,
                                 store::APIDefinitionList* out) override {
    const int n = version.load();
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    store::APIDefinitionList list = store::APIDefinitionList::Empty();
    for (int i = 0; i < n; ++i) {
      auto api = reflect::Ptr<models::APIDefinition>::Make();
      api->APIDefinition.APIID = "api" + std::to_string(i);
      api->APIDefinition.Tags = {i % 2 == 0 ? "even" : "odd"};
      list.push_back(api);
    }
    *out = std::move(list);
    return {};
  }
  base::Error LoadPolicies(const std::string&, store::PolicyList* out) override {
    const int n = version.load();
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    store::PolicyList list = store::PolicyList::Empty();
    for (int i = 0; i < n; ++i) list.push_back(reflect::Dynamic::Of(i));
    *out = std::move(list);
    return {};
  }
  // Version n of the identity providers: n of them, each mapped to api0.
  base::Error LoadClientIdPs(const std::string&, store::ClientIdPList* out) override {
    const int n = idp_version.load();
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    store::ClientIdPList list = store::ClientIdPList::Empty();
    for (int i = 0; i < n; ++i) {
      auto idp = reflect::Ptr<models::ClientIdP>::Make();
      idp->Id = persistent::model::NewObjectID();
      idp->ClientIdPID = "idp" + std::to_string(i);
      idp->APIMappings["api0"] = models::ScopeMapping();
      list.push_back(idp);
    }
    *out = std::move(list);
    return {};
  }
  base::Error LoadClientIdP(const std::string&, const std::string& id,
                            std::shared_ptr<models::ClientIdP>* out) override {
    store::ClientIdPList list;
    LoadClientIdPs("", &list);
    for (const auto& idp : list) {
      if (idp->ClientIdPID == id) *out = idp.Shared();
    }
    return {};
  }
  std::atomic<int> version{1};
  std::atomic<int> idp_version{1};
};

size_t Count(const std::string& json, const std::string& needle) {
  size_t n = 0;
  for (size_t at = json.find(needle); at != std::string::npos; at = json.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

// Sixteen readers of definitions and policies while change(v) makes
// version v current and announces it, v = 2 .. max_version; afterwards
// every reader sees the last version.
void ReadWhileChanging(const std::string& org, VersionedStore& store, int max_version,
                       const std::function<void(int)>& change) {
  // The last version whose change was announced.
  std::atomic<int> announced{1};
  std::atomic<bool> stop{false};
  std::atomic<int> answers{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 16; ++r) {
    readers.emplace_back([&, r] {
      int variation = 0;
      while (!stop.load()) {
        // A short deadline per request, as the RPC layer gives it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
        while (std::chrono::steady_clock::now() < deadline) {
          const int floor = announced.load();
          SharedText out;
          // Some readers send ever new tag lists, which the snapshots
          // answer without keeping once their byte budget is spent.
          const Tags tags = r % 3 == 0   ? Tags{"even"}
                            : r % 3 == 1 ? Tags{"odd", "v" + std::to_string(++variation % 100)}
                                         : Tags{};
          base::Error err = r % 2 == 0 ? GetAPIDefinitionsAsJSON(org, tags, "", r % 4 == 0, &out)
                                       : GetPoliciesAsJSON(org, &out);
          if (err == errOrgDataCacheStale) continue;
          ASSERT_FALSE(err) << err.Message();
          ASSERT_NE(out, nullptr);
          const size_t n = r % 2 == 0 ? Count(*out, "\"api_id\"") : Count(*out, ",") + 1;
          // Of version n, the tag "even" keeps the APIs 0, 2, 4, ... and
          // "odd" the others.
          size_t least = size_t(floor);
          if (r % 2 == 0 && r % 3 == 0) least = size_t(floor + 1) / 2;
          if (r % 2 == 0 && r % 3 == 1) least = size_t(floor) / 2;
          ASSERT_GE(n, least) << "an answer older than the change announced before it";
          ASSERT_LE(n, size_t(max_version));
          ++answers;
        }
      }
    });
  }
  for (int v = 2; v <= max_version; ++v) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    store.version = v;
    change(v);
    announced = v;
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_GT(answers.load(), 0);

  SharedText out;
  ASSERT_FALSE(GetAPIDefinitionsAsJSON(org, {}, "", false, &out));
  EXPECT_EQ(Count(*out, "\"api_id\""), size_t(max_version));
  ASSERT_FALSE(GetPoliciesAsJSON(org, &out));
  EXPECT_EQ(Count(*out, ",") + 1, size_t(max_version));
  std::shared_ptr<const orgAPISnapshot> snap = getCachedOrgAPISnapshot(org);
  ASSERT_TRUE(snap);
  std::lock_guard lock(snap->answersMu);
  EXPECT_LE(snap->answersBytes, 2 * snap->encodedBytes.load());
}

TEST(OrgDataCacheStressTest, ReadersAndChangesTogether) {
  config::SetGlobal([](config::KespConfig* c) { *c = config::KespConfig(); });
  InitializeCache();
  auto store = std::make_shared<VersionedStore>();
  Db = std::make_shared<DBLoader>(store);
  const std::string org = "stress-org";
  ReadWhileChanging(org, *store, 40, [&](int) { InvalidateOrgAPIJSONCache(org); });
  Db.reset();
}

// The reload queue's way: each change is announced by a reload, which
// stores what it loaded for the readers, and now and then by a bare
// invalidation.
TEST(OrgDataCacheStressTest, ReloadsBesideReaders) {
  NORQ_REQUIRE_REDIS();
  config::SetGlobal([](config::KespConfig* c) { *c = config::KespConfig(); });
  InitializeCache();
  BackedCacheManager = testing::TestManager("stress");
  ASSERT_NE(BackedCacheManager, nullptr);
  auto store = std::make_shared<VersionedStore>();
  Db = std::make_shared<DBLoader>(store);
  const std::string org = "stress-reload-org";
  std::atomic<int> reloads{0};
  ReadWhileChanging(org, *store, 40, [&](int v) {
    if (v % 5 == 0) {
      InvalidateOrgAPIJSONCache(org);
      return;
    }
    base::Error err = DoReload(org);
    ASSERT_FALSE(err) << err.Message();
    ++reloads;
  });
  EXPECT_GT(reloads.load(), 0);
  BackedCacheManager->DeleteScanMatch(BackedCacheManager->KeyPrefix() + "*");
  BackedCacheManager.reset();
  Db.reset();
}

TEST(OrgDataCacheStressTest, IdentityProviderChangesDuringLoads) {
  config::SetGlobal([](config::KespConfig* c) { *c = config::KespConfig(); });
  InitializeCache();
  auto store = std::make_shared<VersionedStore>();
  Db = std::make_shared<DBLoader>(store);
  const std::string org = "stress-idp-org";
  constexpr int kMaxVersion = 60;
  // The last version whose change was announced.
  std::atomic<int> announced{1};

  std::atomic<bool> stop{false};
  std::atomic<int> answers{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 16; ++r) {
    readers.emplace_back([&, r] {
      while (!stop.load()) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
        while (std::chrono::steady_clock::now() < deadline) {
          const int floor = announced.load();
          size_t n = 0;
          base::Error err;
          if (r % 3 == 0) {
            std::vector<std::shared_ptr<const models::ClientIdP>> idps;
            err = GetClientIdPs(org, {}, "", &idps);
            n = idps.size();
          } else if (r % 3 == 1) {
            std::string json;
            err = GetClientIdPsAsJSON(org, {}, "", &json);
            n = Count(json, "\"client_idp_id\"");
          } else {
            // The newest provider of the announced version must be there.
            std::shared_ptr<const models::ClientIdP> idp;
            err = GetClientIdP(org, "idp" + std::to_string(floor - 1), {}, "", &idp);
            n = idp ? size_t(floor) : 0;
          }
          if (err == errOrgDataCacheStale) continue;
          ASSERT_FALSE(err) << err.Message();
          ASSERT_GE(n, size_t(floor));
          ASSERT_LE(n, size_t(kMaxVersion));
          ++answers;
        }
      }
    });
  }
  for (int v = 2; v <= kMaxVersion; ++v) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    store->idp_version = v;
    InvalidateOrgClientIdPCache(org);
    announced = v;
    // Now and then the APIs change too.
    if (v % 7 == 0) InvalidateOrgAPIJSONCache(org);
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_GT(answers.load(), 0);

  std::vector<std::shared_ptr<const models::ClientIdP>> idps;
  ASSERT_FALSE(GetClientIdPs(org, {}, "", &idps));
  EXPECT_EQ(idps.size(), size_t(kMaxVersion));
  Db.reset();
}

}  // namespace
}  // namespace norq::storage
