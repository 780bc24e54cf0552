// The master stores' calls made for gateways while the path to their
// database drops the open connections without a word (no FIN, no answer
// ever, as a NAT gateway that forgot them): each call ends by its deadline
// instead of waiting for ever, and the store goes on over new connections.
// PostgreSQL and the MongoDB stand-in of scripts/test-services, each behind
// the black-hole proxy of tests/support.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "config/snapshot.h"
#include "sql/db.h"
#include "sql/postgres/connector.h"
#include "storage/store/call_context.h"
#include "storage/store/mongo_store.h"
#include "storage/store/sql_store.h"
#include "testing_black_hole_proxy.h"

namespace norq::storage::store {
namespace {

using test_support::BlackHoleProxy;
using Clock = std::chrono::steady_clock;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? "" : std::string(v);
}

double Since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// The connection string with its "port=" replaced.
std::string WithPort(std::string dsn, const std::string& from, uint16_t to) {
  dsn.replace(dsn.find(" port=" + from), 6 + from.size(), " port=" + std::to_string(to));
  return dsn;
}

TEST(MasterStoreDeadlines, ACallOnADroppedConnectionEndsAndTheNextOnesAreServed) {
  const std::string pg_dsn = Env("NORQ_TEST_PG_DSN");
  const std::string pg_port = Env("NORQ_TEST_PG_PORT");
  const std::string mongo_url = Env("NORQ_TEST_MONGO_URL");
  if (pg_dsn.empty() || mongo_url.empty()) {
    if (std::getenv("NORQ_TEST_REQUIRE_SERVICES")) FAIL() << "NORQ_TEST_PG_DSN, _MONGO_URL";
    GTEST_SKIP() << "NORQ_TEST_PG_DSN or NORQ_TEST_MONGO_URL is not set";
  }
  const std::string schema = "storedeadlines_" + std::to_string(::getpid());
  std::shared_ptr<sql::DB> admin = sql::OpenDB(sql::postgres::NewConnector(pg_dsn));
  for (const std::string& q :
       {"DROP SCHEMA IF EXISTS " + schema + " CASCADE", "CREATE SCHEMA " + schema,
        "CREATE TABLE " + schema +
            ".vorl_client_idps (_id text PRIMARY KEY, client_idp_id text, org_id text)"}) {
    ASSERT_FALSE(admin->ExecContext(base::Background(), q)) << q;
  }

  struct Case {
    const char* name;
    uint16_t upstream;
    // A connected store that reaches its database at the proxy's port.
    std::function<std::unique_ptr<Store>(uint16_t)> open;
  };
  const std::string mongo_port = mongo_url.substr(mongo_url.rfind(':') + 1);
  const Case cases[] = {
      {"postgres", static_cast<uint16_t>(std::stoi(pg_port)),
       [&](uint16_t port) -> std::unique_ptr<Store> {
         config::SetGlobal([&](config::KespConfig* c) {
           *c = config::KespConfig();
           c->AnalyticsConfig.Type = "postgres";
           c->AnalyticsConfig.ConnectionString =
               WithPort(pg_dsn, pg_port, port) + " options='-c search_path=" + schema + "'";
           c->ForwardAnalyticsToUlvo = true;
         });
         auto s = std::make_unique<SQLStore>();
         if (base::Error err = s->Connect()) {
           ADD_FAILURE() << err.Message();
           return nullptr;
         }
         return s;
       }},
      {"mongo", static_cast<uint16_t>(std::stoi(mongo_port)),
       [&](uint16_t port) -> std::unique_ptr<Store> {
         const std::string url = "mongodb://127.0.0.1:" + std::to_string(port) +
                                 "/norq_store_deadlines_" + std::to_string(::getpid());
         config::SetGlobal([&](config::KespConfig* c) {
           *c = config::KespConfig();
           c->AnalyticsConfig.MongoURL = url;
           c->AnalyticsConfig.ConnectionString = url;
           c->AnalyticsConfig.Driver = "mongo-go";
           c->ForwardAnalyticsToUlvo = true;
         });
         auto s = std::make_unique<MongoStore>();
         if (base::Error err = s->Connect()) {
           ADD_FAILURE() << err.Message();
           return nullptr;
         }
         return s;
       }},
  };
  const double bound = kCallTimeout.Seconds();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlackHoleProxy proxy(c.upstream);
    ASSERT_NE(proxy.Port(), 0);
    std::unique_ptr<Store> s = c.open(proxy.Port());
    ASSERT_NE(s, nullptr);
    ClientIdPList idps;
    base::Error err = s->LoadClientIdPs("o1", &idps);
    ASSERT_FALSE(err) << err.Message();

    proxy.ForgetOpenConnections();
    const Clock::time_point asked = Clock::now();
    err = s->LoadClientIdPs("o1", &idps);
    const double took = Since(asked);
    EXPECT_TRUE(err);
    EXPECT_GE(took, bound - 0.5);
    // The deadline, and for PostgreSQL the cancel request's grace period.
    EXPECT_LT(took, bound + 8);

    // Later calls are served on new connections.
    bool served = false;
    for (const Clock::time_point until = Clock::now() + std::chrono::seconds(45);
         !served && Clock::now() < until;) {
      served = !s->LoadClientIdPs("o1", &idps);
      if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_TRUE(served);
  }
  EXPECT_FALSE(admin->ExecContext(base::Background(), "DROP SCHEMA " + schema + " CASCADE"));
}

}  // namespace
}  // namespace norq::storage::store
