// The administrative server of the real vorl-norq while its master
// database hangs: PostgreSQL behind a proxy that turns into a black hole
// once the service has started (start-up itself waits for the database),
// so the readiness probe's ping blocks inside libpq with no answer ever
// coming. "/health" and "/liveness" must keep answering at once, or an
// orchestrator restarts a bridge that is alive; "/readiness" must answer
// within its probe deadline, failing, and pass again once the database
// answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "testing_admin_client.h"
#include "testing_black_hole_proxy.h"
#include "testing_control_plane_seed.h"
#include "testing_postgres_schema.h"
#include "testing_serving_process.h"

namespace norq::adminhttp_test {
namespace {

using test_support::BlackHoleProxy;
using Clock = std::chrono::steady_clock;
using ::testing::HasSubstr;

double Since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// A timed call; curl's own limit is far above every bound checked here.
Answer Timed(uint16_t port, const std::string& target, double* seconds) {
  Call call;
  call.timeout_seconds = 30;
  const auto begin = Clock::now();
  Answer a = Get(port, target, call);
  *seconds = Since(begin);
  return a;
}

TEST(AdminBlackHole, ProbesOfAHungMasterDatabaseDelayNoRoute) {
  if (TestRedis().empty() || e2e::Env("NORQ_TEST_PG_HOST").empty()) {
    if (std::getenv("NORQ_TEST_REQUIRE_SERVICES")) FAIL() << "NORQ_TEST_REDIS_ADDR, _PG_HOST";
    GTEST_SKIP() << "NORQ_TEST_REDIS_ADDR or NORQ_TEST_PG_HOST is not set";
  }
  e2e::PostgresSchema schema("adminbh");
  ASSERT_TRUE(schema.Made());
  const std::string pg_port = e2e::Env("NORQ_TEST_PG_PORT");
  BlackHoleProxy proxy(static_cast<uint16_t>(std::stoi(pg_port)));
  ASSERT_NE(proxy.Port(), 0);
  std::string dsn = schema.ScopedDSN();
  dsn.replace(dsn.find(" port=" + pg_port), 6 + pg_port.size(),
              " port=" + std::to_string(proxy.Port()));

  const uint16_t http = e2e::FreePort();
  std::string config = AdminConfig(e2e::FreePort(), http, TestRedis(),
                                   R"("healthcheck": {"cache_renewal_period": 1})");
  const std::string dummy = R"("analytics": {"type": "dummy"})";
  config.replace(config.find(dummy), dummy.size(),
                 R"("analytics": {"type": "postgres", "connection_string": ")" + dsn + "\"}");
  e2e::ServingProcess p(config);
  ASSERT_TRUE(WaitForServer(http)) << p.Log();
  const auto ready_by = Clock::now() + std::chrono::seconds(20);
  while (Get(http, "/readiness").status != 200 && Clock::now() < ready_by)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_THAT(Get(http, "/readiness").body, HasSubstr(R"({"name":"postgres","status":"pass")"))
      << p.Log();

  proxy.SetBlackHole(true);
  const auto holed = Clock::now();
  // More readiness callers than the server has handler threads, for
  // longer than the probe deadline and a cache period.
  std::atomic<bool> stop{false};
  std::mutex mu;
  double slowest_readiness = 0;
  std::string failed_body;
  std::vector<std::thread> readers;
  for (int i = 0; i < 8; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        double took = 0;
        const Answer a = Timed(http, "/readiness", &took);
        std::lock_guard lock(mu);
        slowest_readiness = std::max(slowest_readiness, took);
        if (a.status == 503 && failed_body.empty()) failed_body = a.body;
      }
    });
  }
  double slowest_probe_route = 0;
  while (Since(holed) < 9) {
    for (const char* target : {"/health", "/liveness"}) {
      double took = 0;
      const Answer a = Timed(http, target, &took);
      EXPECT_EQ(a.status, 200) << target;
      slowest_probe_route = std::max(slowest_probe_route, took);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_LT(slowest_probe_route, 1.0);
  // The probe deadline is 5 seconds; the margin is for a loaded machine.
  EXPECT_LT(slowest_readiness, 7.5);
  EXPECT_THAT(failed_body, HasSubstr(R"({"name":"postgres","status":"fail")"));
  EXPECT_THAT(failed_body, HasSubstr(R"({"name":"redis","status":"pass")"));
  // A hung probe is reported once, not once per request. Its ping ends
  // with its deadline and the next probe may hang in turn, so one report
  // is due per five seconds of the hole at most (the readers may have
  // waited out a second probe).
  const size_t reports =
      p.LinesWith({"health check \\\"postgres\\\" gave no answer within 5s"}).size();
  const double hung = Since(holed);
  EXPECT_GE(reports, 1u) << p.Log();
  EXPECT_LE(reports, size_t(hung / 5)) << hung << " s\n" << p.Log();
  // With the failure cached, readiness answers at once.
  double took = 0;
  EXPECT_EQ(Timed(http, "/readiness", &took).status, 503);
  EXPECT_LT(took, 1.0);

  // The database answers again, the hung ping among the first.
  proxy.SetBlackHole(false);
  const auto back_by = Clock::now() + std::chrono::seconds(15);
  while (Get(http, "/readiness").status != 200 && Clock::now() < back_by)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Get(http, "/readiness").status, 200) << p.Log();
}

// The master database's path drops the service's open connections without
// a word (no FIN, no answer ever) and, after a while, carries new ones
// again: the probe in flight must end by its deadline and give up its
// connection, so that "/readiness" passes again soon after, on a new one.
TEST(AdminBlackHole, ReadinessPassesSoonAfterThePathDroppedTheOpenConnections) {
  if (TestRedis().empty() || e2e::Env("NORQ_TEST_PG_HOST").empty() ||
      e2e::Env("NORQ_TEST_MONGO_URL").empty()) {
    if (std::getenv("NORQ_TEST_REQUIRE_SERVICES")) {
      FAIL() << "NORQ_TEST_REDIS_ADDR, _PG_HOST, _MONGO_URL";
    }
    GTEST_SKIP() << "NORQ_TEST_REDIS_ADDR, NORQ_TEST_PG_HOST or NORQ_TEST_MONGO_URL is not set";
  }
  e2e::PostgresSchema schema("adminforget");
  ASSERT_TRUE(schema.Made());
  const std::string pg_port = e2e::Env("NORQ_TEST_PG_PORT");
  const std::string mongo_url = e2e::Env("NORQ_TEST_MONGO_URL");
  const std::string mongo_port = mongo_url.substr(mongo_url.rfind(':') + 1);
  struct Case {
    const char* name;  // the check's name in the report
    std::string upstream_port;
    // The analytics section for a store reached at the proxy's port.
    std::function<std::string(uint16_t)> analytics;
  };
  const Case cases[] = {
      {"postgres", pg_port,
       [&](uint16_t port) {
         std::string dsn = schema.ScopedDSN();
         dsn.replace(dsn.find(" port=" + pg_port), 6 + pg_port.size(),
                     " port=" + std::to_string(port));
         return R"("analytics": {"type": "postgres", "connection_string": ")" + dsn + "\"}";
       }},
      {"mongo", mongo_port,
       [&](uint16_t port) {
         return R"("analytics": {"type": "mongo", "connection_string": "mongodb://127.0.0.1:)" +
                std::to_string(port) + "/norq_adminforget_" + std::to_string(::getpid()) + "\"}";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlackHoleProxy proxy(static_cast<uint16_t>(std::stoi(c.upstream_port)));
    ASSERT_NE(proxy.Port(), 0);
    const uint16_t http = e2e::FreePort();
    std::string config = AdminConfig(e2e::FreePort(), http, TestRedis(),
                                     R"("healthcheck": {"cache_renewal_period": 1})");
    const std::string dummy = R"("analytics": {"type": "dummy"})";
    config.replace(config.find(dummy), dummy.size(), c.analytics(proxy.Port()));
    e2e::ServingProcess p(config);
    ASSERT_TRUE(WaitForServer(http)) << p.Log();
    const std::string passing = std::string(R"({"name":")") + c.name + R"(","status":"pass")";
    auto ready_within = [&](std::chrono::seconds limit) {
      const auto until = Clock::now() + limit;
      while (Get(http, "/readiness").status != 200 && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return Get(http, "/readiness");
    };
    ASSERT_THAT(ready_within(std::chrono::seconds(20)).body, HasSubstr(passing)) << p.Log();

    proxy.SetBlackHole(true);
    proxy.ForgetOpenConnections();
    const auto failing_by = Clock::now() + std::chrono::seconds(15);
    while (Get(http, "/readiness").status != 503 && Clock::now() < failing_by)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(Get(http, "/readiness").status, 503) << p.Log();
    std::this_thread::sleep_for(std::chrono::seconds(3));

    // New connections reach the database again; the old ones never will.
    proxy.SetBlackHole(false);
    const auto answering = Clock::now();
    const Answer back = ready_within(std::chrono::seconds(30));
    EXPECT_EQ(back.status, 200) << back.body << "\n" << p.Log();
    EXPECT_THAT(back.body, HasSubstr(passing));
    EXPECT_LT(Since(answering), 30.0);
  }
}

}  // namespace
}  // namespace norq::adminhttp_test
