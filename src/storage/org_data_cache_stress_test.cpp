// Many request tasks reading one organisation's answers with short
// deadlines while its data keeps changing: every answer must be one the
// store held at some point, and nothing may race (run under TSan too).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "config/snapshot.h"
#include "storage/db_loader.h"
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
  std::atomic<int> version{1};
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
      while (!stop.load()) {
        // A short deadline per request, as the RPC layer gives it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
        while (std::chrono::steady_clock::now() < deadline) {
          SharedText out;
          const Tags tags = r % 3 == 0 ? Tags{"even"} : Tags{};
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
  Db.reset();
}

}  // namespace
}  // namespace norq::storage
