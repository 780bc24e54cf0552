/*
 * Runs DoReload against a store whose lists, errors and load counts the tests set or read, with
 * the notice sets and the group index in the test Redis. The fixture points the process-wide Db,
 * BackedCacheManager and organisation cache at its own objects, so DoReload and the JSON getters
 * work on the same state. The tests reload first and then ask the getters: a load counter that
 * stays at 1 shows the answer came from what the reload stored, a higher one that the store was
 * read again.
 */
#include <gtest/gtest.h>

#include "config/snapshot.h"
#include "storage/db_loader.h"
#include "storage/org_cache_entries.h"
#include "storage/org_data_cache.h"
#include "storage/package_log.h"
#include "storage/storage.h"
#include "storage/testing_redis_fixture_test.h"
#include "storage/testing_store_test.h"

namespace norq::storage {
namespace {

class DoReloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NORQ_REQUIRE_REDIS();
    config::SetGlobal([](config::KespConfig* c) { *c = config::KespConfig(); });
    InitializeCache();
    manager_ = testing::TestManager("reload");
    ASSERT_NE(manager_, nullptr);
    BackedCacheManager = manager_;
    store_ = std::make_shared<testing::CountingStore>();
    auto api = reflect::Ptr<models::APIDefinition>::Make();
    api->APIDefinition.APIID = "a1";
    store_->APIDefinitions[org_] = store::APIDefinitionList{api};
    // The policy is a bare string, so the encoded list is just ["p1"] and can be compared whole.
    store_->Policies[org_] = store::PolicyList{reflect::Dynamic::Of(std::string("p1"))};
    Db = std::make_shared<DBLoader>(store_);
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after SetUp was skipped or failed, when manager_ may still be
    // null.
    if (manager_) manager_->DeleteScanMatch(manager_->KeyPrefix() + "*");
    BackedCacheManager.reset();
    Db.reset();
  }

  // Members of a Redis set are distinct, so a second reload raises this count only if its notice
  // text differs from the first.
  size_t Notices(const std::string& group) {
    return manager_->GetUniquetSetMembers("aaa-reload." + org_ + "." + group).size();
  }

  std::string org_ = "reload-org";
  std::shared_ptr<internal::storage::temporal::StorageManager> manager_;
  std::shared_ptr<testing::CountingStore> store_;
};

TEST_F(DoReloadTest, CachesTheOrgAndNotifiesEveryGroup) {
  // As group login writes the index: whole set names.
  manager_->AddToUniqueSet("aaa-reload-groups-" + org_, "aaa-reload." + org_ + ".g1", 0);
  ASSERT_FALSE(DoReload(org_));
  EXPECT_EQ(Notices("ungrouped"), 1u);
  EXPECT_EQ(Notices("g1"), 1u);

  SharedText apis, pols;
  ASSERT_FALSE(GetAPIDefinitionsAsJSON(org_, {}, "", false, &apis));
  ASSERT_FALSE(GetPoliciesAsJSON(org_, &pols));
  EXPECT_EQ(*pols, R"(["p1"])");
  std::string idps;
  ASSERT_FALSE(GetClientIdPsAsJSON(org_, {}, "", &idps));
  // Still one load per list after the three getters: the reload did each load and the getters were
  // answered from its entries.
  EXPECT_EQ(store_->api_loads, 1);
  EXPECT_EQ(store_->policy_loads, 1);
  EXPECT_EQ(store_->idp_loads, 1);

  // A second reload writes a notice of its own.
  ASSERT_FALSE(DoReload(org_));
  EXPECT_EQ(Notices("ungrouped"), 2u);
}

TEST_F(DoReloadTest, AnIdentityProviderChangeDuringTheReloadIsNotServedStale) {
  auto idp = [](const std::string& id) {
    auto p = reflect::Ptr<models::ClientIdP>::Make();
    p->Id = persistent::model::NewObjectID();
    p->ClientIdPID = id;
    p->APIMappings["a1"] = models::ScopeMapping();
    return p;
  };
  store_->ClientIdPs[org_] = store::ClientIdPList{idp("old-idp")};
  // The change comes once the reload has read the providers.
  bool changed = false;
  // DoReload loads definitions and policies before providers, so a call during those finds
  // idp_loads at 0 and returns. The changed flag keeps the change to a single time, also when a
  // later load calls the hook again.
  store_->during_load = [&] {
    if (store_->idp_loads == 0 || changed) return;
    changed = true;
    store_->ClientIdPs[org_] = store::ClientIdPList{idp("new-idp")};
    // This moves the providers' generation but not the organisation's, which is the one DoReload
    // compares with r. The reload therefore succeeds, and its provider entry carries the older
    // generations, which makes the getter below load again.
    InvalidateOrgClientIdPCache(org_);
  };
  ASSERT_FALSE(DoReload(org_));
  store_->during_load = nullptr;
  ASSERT_TRUE(changed);

  std::string idps;
  ASSERT_FALSE(GetClientIdPsAsJSON(org_, {}, "", &idps));
  EXPECT_NE(idps.find("\"client_idp_id\":\"new-idp\""), std::string::npos) << idps;
  EXPECT_EQ(idps.find("old-idp"), std::string::npos) << idps;
  // What the reload stored for APIs and policies is still served.
  SharedText apis, pols;
  ASSERT_FALSE(GetAPIDefinitionsAsJSON(org_, {}, "", false, &apis));
  ASSERT_FALSE(GetPoliciesAsJSON(org_, &pols));
  EXPECT_EQ(store_->api_loads, 1);
  EXPECT_EQ(store_->policy_loads, 1);
}

TEST_F(DoReloadTest, AFailedIdPLoadStillReloadsTheRestAndLeavesIdPsToLoadAgain) {
  store_->idp_error = "idps down";
  std::string logged;
  // The callback holds logged by reference, so the output is reset as soon as the reload returns.
  package_log.SetOutput([&](std::string_view line) { logged += line; });
  base::Error err = DoReload(org_);
  package_log.SetOutput(nullptr);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(Notices("ungrouped"), 1u);
  // One line for the one failure.
  const std::string failed = "Could not load client IdPs";
  const size_t at = logged.find(failed);
  ASSERT_NE(at, std::string::npos) << logged;
  EXPECT_NE(logged.find("continuing without them: idps down", at), std::string::npos) << logged;
  EXPECT_EQ(logged.find(failed, at + 1), std::string::npos) << logged;
  EXPECT_TRUE(OrgDataCache().Get(apisKey(org_)));
  EXPECT_TRUE(OrgDataCache().Get(policiesKey(org_)));
  EXPECT_FALSE(OrgDataCache().Get(idpsKey(org_)));
  // Gateways are answered the error, never an empty list, by a load of
  // their own; definitions and policies come from the reload.
  std::string idps;
  EXPECT_EQ(GetClientIdPsAsJSON(org_, {}, "", &idps).Message(), "idps down");
  // One failed load by the reload and one by the getter; a cached empty list would have left the
  // count at 1.
  EXPECT_EQ(store_->idp_loads, 2);
  SharedText apis, pols;
  ASSERT_FALSE(GetAPIDefinitionsAsJSON(org_, {}, "", false, &apis));
  ASSERT_FALSE(GetPoliciesAsJSON(org_, &pols));
  EXPECT_EQ(store_->api_loads, 1);
  EXPECT_EQ(store_->policy_loads, 1);

  // Once the database answers again, so do the identity providers.
  store_->idp_error.clear();
  ASSERT_FALSE(GetClientIdPsAsJSON(org_, {}, "", &idps));
  EXPECT_EQ(idps, "[]");
}

TEST_F(DoReloadTest, AMissingIdPTableReloadsWithoutIdPs) {
  // DoReload must recognise this text as a missing table: it then caches an empty list, where
  // another error would leave the entry out. The getter's "[]" with idp_loads at 1 shows that
  // entry being served.
  store_->idp_error = R"(ERROR: relation "vorl_client_idps" does not exist (SQLSTATE 42P01))";
  ASSERT_FALSE(DoReload(org_));
  EXPECT_EQ(Notices("ungrouped"), 1u);
  EXPECT_TRUE(OrgDataCache().Get(idpsKey(org_)));
  std::string idps;
  ASSERT_FALSE(GetClientIdPsAsJSON(org_, {}, "", &idps));
  EXPECT_EQ(idps, "[]");
  EXPECT_EQ(store_->idp_loads, 1);
}

TEST_F(DoReloadTest, FailingPoliciesFailTheReload) {
  store_->policy_error = "policies down";
  EXPECT_EQ(DoReload(org_).Message(), "policies down");
  EXPECT_EQ(Notices("ungrouped"), 0u);
  // The definitions had loaded by then, but DoReload stores nothing until the required lists are
  // read, so a failure leaves no half-filled cache.
  EXPECT_FALSE(OrgDataCache().Get(apisKey(org_)));
  EXPECT_FALSE(OrgDataCache().Get(policiesKey(org_)));
}

}  // namespace
}  // namespace norq::storage
