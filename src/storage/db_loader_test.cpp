/*
 * Exercises the loader with a counting test store and the dummy store, so no database is needed to
 * check how a store is chosen, what an unconnected loader answers and when calls share or skip a
 * query. The counting store's load counters are the evidence for sharing and caching.
 * Configuration and ClientsCache outlive a single test, so a test that changes them resets its
 * setting or deletes its entry at the end.
 */
#include "storage/db_loader.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "config/snapshot.h"
#include "storage/storage.h"
#include "storage/testing_store_test.h"

namespace norq::storage {
namespace {

TEST(NewStoreTest, ChoosesByTheAnalyticsType) {
  struct Case {
    std::string type, want;
  };
  for (const Case& c :
       {Case{"dummy", "dummy"}, Case{"postgres", "postgres"}, Case{"mongo", "mongo"},
        Case{"mysql", "mongo"}, Case{"MONGO", "mongo"}, Case{"", "mongo"}}) {
    std::shared_ptr<store::Store> s;
    ASSERT_FALSE(NewStore(c.type, &s)) << c.type;
    // The type is read without connecting, so the PostgreSQL and MongoDB cases need no server.
    EXPECT_EQ(std::string(s->GetType()), c.want) << c.type;
  }
}

TEST(DBLoaderTest, BeforeConnectEveryCallSaysSo) {
  DBLoader loader;
  std::shared_ptr<models::SystemStats> stats;
  EXPECT_EQ(
      loader.GetSystemStats(base::Background(), models::SystemStatsEntity("dataplanes"), &stats)
          .Message(),
      kDBNotConnected);
  models::SystemStats s;
  EXPECT_EQ(loader.UpsertSystemStats(base::Background(), &s).Message(), kDBNotConnected);
  EXPECT_EQ(loader.Ping(base::Background()).Message(), kDBNotConnected);
  EXPECT_EQ(loader.GetDb(), nullptr);
}

TEST(DBLoaderTest, ConnectsTheConfiguredDummyStore) {
  config::SetGlobal([](config::KespConfig* c) { c->AnalyticsConfig.Type = "dummy"; });
  DBLoader loader;
  loader.Connect();
  ASSERT_NE(loader.GetDb(), nullptr);
  EXPECT_EQ(loader.DBType(), "dummy");
  EXPECT_FALSE(loader.Ping(base::Background()));
  config::SetGlobal([](config::KespConfig* c) { c->AnalyticsConfig.Type = ""; });
}

// Ten callers for o1 and one for o2 make eleven calls but two queries, since a flight is shared
// only within one organisation.
TEST(DBLoaderTest, ConcurrentLoadsOfOneOrgShareOneQuery) {
  auto store = std::make_shared<testing::CountingStore>();
  store->Policies["o1"] = store::PolicyList{reflect::Dynamic::Of(std::string("p"))};
  store->Policies["o2"] = store::PolicyList{};
  DBLoader loader(store);

  // Must precede the threads; otherwise the first load could finish early and a later caller would
  // start another, raising the count above two.
  store->HoldLoads();
  std::vector<std::shared_ptr<const store::PolicyList>> got(10);
  std::vector<std::thread> callers;
  for (size_t i = 0; i < got.size(); ++i) {
    callers.emplace_back([&, i] { EXPECT_FALSE(loader.LoadPolicies("o1", &got[i])); });
  }
  std::shared_ptr<const store::PolicyList> other;
  std::thread second_org([&] { EXPECT_FALSE(loader.LoadPolicies("o2", &other)); });
  while (store->policy_loads < 2) std::this_thread::yield();
  // Give the remaining callers time to join the held load.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  store->Release();
  for (auto& t : callers) t.join();
  second_org.join();

  EXPECT_EQ(store->policy_loads, 2);
  for (const auto& list : got) {
    ASSERT_NE(list, nullptr);
    // Equal addresses show one shared list rather than equal copies.
    EXPECT_EQ(list.get(), got[0].get());
    EXPECT_EQ(list->size(), 1u);
  }
  // A call after the load finished queries again.
  std::shared_ptr<const store::PolicyList> again;
  ASSERT_FALSE(loader.LoadPolicies("o1", &again));
  EXPECT_EQ(store->policy_loads, 3);
}

TEST(DBLoaderTest, HybridFlagIsCachedOnlyWhenFound) {
  auto store = std::make_shared<testing::CountingStore>();
  DBLoader loader(store);
  const std::string org = "hybrid-cache-" + std::to_string(::getpid());
  // Starts true, so the false expected below shows that a failed lookup resets the flag.
  bool hybrid = true;
  EXPECT_TRUE(loader.IsOrgHybridEnabled(org, &hybrid));
  EXPECT_FALSE(hybrid);
  store->Organizations[org].HybridEnabled = true;
  ASSERT_FALSE(loader.IsOrgHybridEnabled(org, &hybrid));
  EXPECT_TRUE(hybrid);
  ASSERT_FALSE(loader.IsOrgHybridEnabled(org, &hybrid));
  // The failed lookup and the first successful one each reached the store; the third call was
  // answered from the cache.
  EXPECT_EQ(store->org_loads, 2);

  // An entry of another kind under the key is a miss.
  ClientsCache().Set(org, std::any(std::string("not an org")));
  ASSERT_FALSE(loader.IsOrgHybridEnabled(org, &hybrid));
  EXPECT_EQ(store->org_loads, 3);
  ClientsCache().Delete(org);
}

}  // namespace
}  // namespace norq::storage
