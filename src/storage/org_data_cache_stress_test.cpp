// Many request tasks reading one organisation's answers with short
// deadlines while its data keeps changing: every answer must be one the
// store held at some point, identity providers never older than the last
// change announced before the request began, and nothing may race (run
// under TSan too).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "config/snapshot.h"
#include "storage/db_loader.h"
#include "storage/org_cache_entries.h"
#include "storage/org_data_cache.h"
#include "storage/storage.h"
#include "storage/store/dummy_store.h"

namespace norq::storage {
namespace {

// Answers version n of the org: n APIs, n policies.
class VersionedStore : public store::DummyStore {
 public:
  base::Error LoadAPIDefinitions(const std::string&, const reflect::Slice<std::string>&,
                                 store::APIDefinitionList* out) override {
    const int n = version.load();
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
    store::PolicyList list = store::PolicyList::Empty();
    for (int i = 0; i < version.load(); ++i) list.push_back(reflect::Dynamic::Of(i));
    *out = std::move(list);
    return {};
  }
  // Version n of the identity providers: n of them, each mapped to api0.
  // The version is read when the query begins and answered a little later,
  // so changes land while loads are under way.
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

TEST(OrgDataCacheStressTest, ReadersAndChangesTogether) {
  config::SetGlobal([](config::KespConfig* c) { *c = config::KespConfig(); });
  InitializeCache();
  auto store = std::make_shared<VersionedStore>();
  Db = std::make_shared<DBLoader>(store);
  const std::string org = "stress-org";
  constexpr int kMaxVersion = 40;

  std::atomic<bool> stop{false};
  std::atomic<int> answers{0}, stale{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 16; ++r) {
    readers.emplace_back([&, r] {
      int variation = 0;
      while (!stop.load()) {
        // A short deadline per request, as the RPC layer gives it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
        while (std::chrono::steady_clock::now() < deadline) {
          SharedText out;
          // Some readers send ever new tag lists, which the snapshots
          // answer without keeping once their byte budget is spent.
          const Tags tags = r % 3 == 0   ? Tags{"even"}
                            : r % 3 == 1 ? Tags{"odd", "v" + std::to_string(++variation % 100)}
                                         : Tags{};
          base::Error err = r % 2 == 0 ? GetAPIDefinitionsAsJSON(org, tags, "", r % 4 == 0, &out)
                                       : GetPoliciesAsJSON(org, &out);
          if (err == errOrgDataCacheStale) {
            ++stale;
            continue;
          }
          ASSERT_FALSE(err) << err.Message();
          ASSERT_NE(out, nullptr);
          const size_t n = r % 2 == 0 ? Count(*out, "\"api_id\"") : Count(*out, ",") + 1;
          ASSERT_LE(n, size_t(kMaxVersion));
          ++answers;
        }
      }
    });
  }
  for (int v = 2; v <= kMaxVersion; ++v) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    store->version = v;
    InvalidateOrgAPIJSONCache(org);
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_GT(answers.load(), 0);

  // Once the changes stop, every reader sees the last version.
  SharedText out;
  ASSERT_FALSE(GetAPIDefinitionsAsJSON(org, {}, "", false, &out));
  EXPECT_EQ(Count(*out, "\"api_id\""), size_t(kMaxVersion));
  ASSERT_FALSE(GetPoliciesAsJSON(org, &out));
  EXPECT_EQ(Count(*out, ",") + 1, size_t(kMaxVersion));
  std::shared_ptr<const orgAPISnapshot> snap = getCachedOrgAPISnapshot(org);
  ASSERT_TRUE(snap);
  std::lock_guard lock(snap->answersMu);
  EXPECT_LE(snap->answersBytes, 2 * snap->encodedBytes.load());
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
      int variation = 0;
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
