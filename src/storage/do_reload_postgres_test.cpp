// DoReload over the SQL store on the test PostgreSQL (in a schema of its
// own) and the test Redis: a reload beside a request whose load is still
// reading what the control plane has just changed, and an identity
// provider whose stored row does not decode.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "config/snapshot.h"
#include "persistent/model/object_id.h"
#include "sql/db.h"
#include "sql/postgres/connector.h"
#include "storage/db_loader.h"
#include "storage/org_cache_entries.h"
#include "storage/org_data_cache.h"
#include "storage/storage.h"
#include "storage/store/sql_store.h"
#include "storage/testing_redis_fixture_test.h"

namespace norq::storage {
namespace {

constexpr char kOrg[] = "5f1e2d3c4b5a697887766554";

std::string PgDSN() {
  const char* dsn = std::getenv("NORQ_TEST_PG_DSN");
  return dsn == nullptr ? "" : std::string(dsn);
}

class DoReloadPostgresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NORQ_REQUIRE_REDIS();
    if (PgDSN().empty()) {
      if (std::getenv("NORQ_TEST_REQUIRE_SERVICES")) FAIL() << "NORQ_TEST_PG_DSN is not set";
      GTEST_SKIP() << "NORQ_TEST_PG_DSN is not set";
    }
    schema_ = "doreload_" + std::to_string(::getpid());
    admin_ = sql::OpenDB(sql::postgres::NewConnector(PgDSN()));
    Exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
    Exec("CREATE SCHEMA " + schema_);
    config::SetGlobal([&](config::KespConfig* c) {
      *c = config::KespConfig();
      c->AnalyticsConfig.Type = "postgres";
      c->AnalyticsConfig.ConnectionString = PgDSN() + " options='-c search_path=" + schema_ + "'";
      c->ForwardAnalyticsToUlvo = true;
    });
    InitializeCache();
    manager_ = testing::TestManager("reload-pg");
    ASSERT_NE(manager_, nullptr);
    BackedCacheManager = manager_;
    auto sql = std::make_shared<store::SQLStore>();
    base::Error err = sql->Connect();
    ASSERT_FALSE(err) << err.Message();
    Db = std::make_shared<DBLoader>(sql);
    Exec("INSERT INTO " + schema_ +
         ".vorl_apis (_id, api_id, org_id, name, active, is_oas, tags) VALUES ('" +
         persistent::model::NewObjectID().Hex() + "', 'a1', '" + kOrg +
         "', 'one', true, false, '[]')");
  }
  void TearDown() override {
    Db.reset();
    BackedCacheManager.reset();
    if (manager_) manager_->DeleteScanMatch(manager_->KeyPrefix() + "*");
    if (admin_) Exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
  }

  void Exec(const std::string& q) {
    base::Error err = admin_->ExecContext(base::Background(), q);
    ASSERT_FALSE(err) << q << ": " << err.Message();
  }
  int64_t Count(const std::string& q) {
    sql::Row row = admin_->QueryRowContext(base::Background(), q);
    int64_t n = -1;
    EXPECT_FALSE(row.Scan(&n)) << q;
    return n;
  }
  // The policies as the control plane keeps them, in table.
  void PolicyTable(const std::string& table) {
    Exec("CREATE TABLE " + schema_ + "." + table +
         " (_id text PRIMARY KEY, id text, name text, org_id text, active boolean, "
         "rate double precision)");
    Exec("INSERT INTO " + schema_ + "." + table + " VALUES ('" +
         persistent::model::NewObjectID().Hex() + "', 'p1', 'one', '" + kOrg + "', true, 1)");
  }
  size_t Notices() {
    return manager_->GetUniquetSetMembers(std::string("aaa-reload.") + kOrg + ".ungrouped").size();
  }

  std::string schema_;
  std::shared_ptr<sql::DB> admin_;
  std::shared_ptr<internal::storage::temporal::StorageManager> manager_;
};

TEST_F(DoReloadPostgresTest, AReloadBesideASlowRequestLoadStoresTheChange) {
  // Reading the policies takes as long as "slow" said when the read began,
  // and answers the rows as they were then.
  PolicyTable("policy_rows");
  Exec("CREATE TABLE " + schema_ + ".slow (seconds double precision)");
  Exec("INSERT INTO " + schema_ + ".slow VALUES (2)");
  Exec("CREATE VIEW " + schema_ + ".vorl_policies AS SELECT p.* FROM " + schema_ +
       ".policy_rows p, " + schema_ + ".slow s, LATERAL pg_sleep(s.seconds) z");

  SharedText first;
  base::Error first_err;
  std::thread request([&] { first_err = GetPoliciesAsJSON(kOrg, &first); });
  // The request's query is under way ...
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Count("SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query LIKE "
               "'%vorl_policies%' AND query NOT LIKE '%pg_stat_activity%'") == 0 &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // ... when the control plane changes the policy and announces it.
  Exec("UPDATE " + schema_ + ".policy_rows SET rate = 2");
  Exec("UPDATE " + schema_ + ".slow SET seconds = 0");
  base::Error err = DoReload(kOrg);
  request.join();
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(Notices(), 1u);

  // What the reload stored, and what the request answered once its own
  // load turned out older than the reload, is the changed policy.
  SharedText after;
  ASSERT_FALSE(GetPoliciesAsJSON(kOrg, &after));
  EXPECT_NE(after->find(R"("rate":2)"), std::string::npos) << *after;
  ASSERT_FALSE(first_err) << first_err.Message();
  EXPECT_NE(first->find(R"("rate":2)"), std::string::npos) << *first;
}

TEST_F(DoReloadPostgresTest, AnIdentityProviderRowThatDoesNotDecode) {
  PolicyTable("vorl_policies");
  Exec("CREATE TABLE " + schema_ +
       ".vorl_client_idps (_id text PRIMARY KEY, client_idp_id text, org_id text, name text, "
       "api_mappings text)");
  Exec("INSERT INTO " + schema_ + ".vorl_client_idps VALUES ('" +
       persistent::model::NewObjectID().Hex() + "', 'idp1', '" + kOrg + "', 'one', '{\"a1\":')");

  // Definitions and policies are reloaded and announced.
  ASSERT_FALSE(DoReload(kOrg));
  EXPECT_EQ(Notices(), 1u);
  EXPECT_TRUE(OrgDataCache().Get(apisKey(kOrg)));
  EXPECT_TRUE(OrgDataCache().Get(policiesKey(kOrg)));
  SharedText policies;
  ASSERT_FALSE(GetPoliciesAsJSON(kOrg, &policies));
  EXPECT_NE(policies->find(R"("id":"p1")"), std::string::npos) << *policies;
  // The identity providers answer the error, load after load.
  for (int i = 0; i < 2; ++i) {
    std::string idps;
    EXPECT_TRUE(GetClientIdPsAsJSON(kOrg, {}, "", &idps)) << idps;
    EXPECT_FALSE(OrgDataCache().Get(idpsKey(kOrg)));
  }

  // Mended, the row is served without another reload.
  Exec("UPDATE " + schema_ + ".vorl_client_idps SET api_mappings = '{\"a1\":{}}'");
  std::string idps;
  base::Error err = GetClientIdPsAsJSON(kOrg, {}, "", &idps);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_NE(idps.find(R"("client_idp_id":"idp1")"), std::string::npos) << idps;
}

}  // namespace
}  // namespace norq::storage
