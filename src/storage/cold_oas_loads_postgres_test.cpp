// Cold loads of several organisations' OpenAPI definitions at once from the
// SQL store on the test PostgreSQL (a schema of its own), while their
// caches are invalidated: every answer holds exactly its organisation's
// documents, each loaded whole, and the same bytes every time (run under
// TSan too).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/snapshot.h"
#include "persistent/model/object_id.h"
#include "runtime/scheduler.h"
#include "sql/db.h"
#include "sql/postgres/connector.h"
#include "storage/db_loader.h"
#include "storage/org_data_cache.h"
#include "storage/storage.h"
#include "storage/store/sql_store.h"

namespace norq::storage {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kColdOrgs = 3;
constexpr int kColdAPIsPerOrg = 12;

std::string ColdLoadsDSN() {
  const char* dsn = std::getenv("NORQ_TEST_PG_DSN");
  return dsn == nullptr ? "" : std::string(dsn);
}

std::string ColdOrgID(int k) { return "5f1e2d3c4b5a6978877665a" + std::to_string(k); }

// A document whose title names its organisation and API, with a reference
// to resolve and the gateway extension.
std::string ColdDocument(int k, int i) {
  return R"({"openapi":"3.0.3","info":{"title":"org)" + std::to_string(k) + "-api" +
         std::to_string(i) +
         R"(","version":"1"},"paths":{"/p":{"get":{"responses":{"200":{"description":"ok",)"
         R"("content":{"application/json":{"schema":{"$ref":"#/components/schemas/S"}}}}}}}},)"
         R"("components":{"schemas":{"S":{"type":"object","properties":{"a":{"type":"string"}}}}},)"
         R"("x-vorl-api-gateway":{"info":{"name":"n","state":{"active":true}},)"
         R"("server":{"listenPath":{"value":"/p/"}}}})";
}

size_t Occurrences(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

class ColdOASLoadsPostgresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ColdLoadsDSN().empty()) {
      if (std::getenv("NORQ_TEST_REQUIRE_SERVICES")) FAIL() << "NORQ_TEST_PG_DSN is not set";
      GTEST_SKIP() << "NORQ_TEST_PG_DSN is not set";
    }
    schema_ = "coldoas_" + std::to_string(::getpid());
    admin_ = sql::OpenDB(sql::postgres::NewConnector(ColdLoadsDSN()));
    Exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
    Exec("CREATE SCHEMA " + schema_);
    config::SetGlobal([&](config::KespConfig* c) {
      *c = config::KespConfig();
      c->AnalyticsConfig.Type = "postgres";
      c->AnalyticsConfig.ConnectionString =
          ColdLoadsDSN() + " options='-c search_path=" + schema_ + "'";
    });
    InitializeCache();
    auto sql = std::make_shared<store::SQLStore>();
    base::Error err = sql->Connect();
    ASSERT_FALSE(err) << err.Message();
    Db = std::make_shared<DBLoader>(sql);
    for (int k = 0; k < kColdOrgs; ++k) {
      for (int i = 0; i < kColdAPIsPerOrg; ++i) {
        // Half of them carry an update time, so the parse cache serves
        // them after their first load; the others are parsed every time.
        Exec("INSERT INTO " + schema_ +
             ".vorl_apis (_id, api_id, org_id, name, active, is_oas, tags, oas_doc, "
             "updated_at) VALUES ('" +
             persistent::model::NewObjectID().Hex() + "', 'o" + std::to_string(k) + "a" +
             std::to_string(i) + "', '" + ColdOrgID(k) + "', 'n', true, true, '[]', '" +
             ColdDocument(k, i) + "', " + (i % 2 == 0 ? "now()" : "NULL") + ")");
      }
    }
  }
  void TearDown() override {
    Db.reset();
    if (admin_) Exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
  }
  void Exec(const std::string& q) {
    base::Error err = admin_->ExecContext(base::Background(), q);
    ASSERT_FALSE(err) << q << ": " << err.Message();
  }

  std::string schema_;
  std::shared_ptr<sql::DB> admin_;
};

TEST_F(ColdOASLoadsPostgresTest, OrganisationsLoadingAtOnceWhileInvalidated) {
  // Request tasks on the scheduler, as the RPC server runs them, and plain
  // threads, as the reload worker calls; each gives up its round after a
  // short deadline, and the organisations' caches keep being dropped.
  std::atomic<bool> stop{false};
  std::atomic<int> answers{0};
  std::mutex mu;
  std::vector<std::string> first(kColdOrgs);
  std::vector<std::string> faults;
  auto read = [&](int k) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(20);
    while (!stop.load() && Clock::now() < deadline) {
      SharedText out;
      base::Error err = GetAPIDefinitionsAsJSON(ColdOrgID(k), {}, "", true, &out);
      if (err == errOrgDataCacheStale) continue;
      std::lock_guard lock(mu);
      if (err || !out) {
        faults.push_back(err ? err.Message() : "no answer");
        return;
      }
      for (int other = 0; other < kColdOrgs; ++other) {
        const size_t want = other == k ? kColdAPIsPerOrg : 0;
        if (Occurrences(*out, "\"title\":\"org" + std::to_string(other) + "-api") != want) {
          faults.push_back("org" + std::to_string(k) + " answered " + *out);
        }
      }
      if (Occurrences(*out, "\"x-vorl-api-gateway\"") != kColdAPIsPerOrg) faults.push_back(*out);
      if (first[k].empty()) first[k] = *out;
      if (*out != first[k]) faults.push_back("org" + std::to_string(k) + " answered other bytes");
      ++answers;
    }
  };
  runtime::Scheduler& scheduler = runtime::Scheduler::Default();
  std::vector<std::thread> threads;
  std::vector<std::future<void>> tasks;
  for (int r = 0; r < 2 * kColdOrgs; ++r) {
    threads.emplace_back([&, r] {
      for (int round = 0; round < 200 && !stop.load(); ++round) read(r % kColdOrgs);
    });
    auto done = std::make_shared<std::promise<void>>();
    tasks.push_back(done->get_future());
    std::vector<runtime::Scheduler::Task> task{[&, r, done] {
      for (int round = 0; round < 200 && !stop.load(); ++round) read(r % kColdOrgs);
      done->set_value();
    }};
    scheduler.Submit(scheduler.Next(), task);
  }
  for (int round = 0; round < 30; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int k = 0; k < kColdOrgs; ++k) InvalidateOrgAPIJSONCache(ColdOrgID(k));
  }
  // On a busy machine every load may have outlasted an invalidation; once
  // the caches are left alone, a load ends and answers.
  const auto settle = Clock::now() + std::chrono::seconds(30);
  while (answers.load() == 0 && Clock::now() < settle) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop = true;
  for (auto& t : threads) t.join();
  for (auto& f : tasks) {
    ASSERT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  }
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first: " << faults.front();
  EXPECT_GT(answers.load(), 0);
}

}  // namespace
}  // namespace norq::storage
