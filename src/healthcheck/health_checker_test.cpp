/*
 * Exercises HealthChecker from registration to report: checks are registered with an importance
 * and a fake probe, PerformChecks folds their statuses into one status and code, and HTTPHandler
 * writes the result as JSON. Probes that count their calls use atomics, because a refresh thread
 * may run them beside the test's own thread. The tests of cached checks wait in real time for that
 * refresh, while the others finish as soon as their probes return.
 */
#include "healthcheck/health_checker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

namespace norq::healthcheck {
namespace {

// Sets an error even when the status is a pass, so the tests also show that the status alone
// decides the outcome and that the error text stays out of the JSON.
CheckFunc Returning(HealthStatus status) {
  return [status](base::Error* err) {
    *err = base::New("dropped");
    return status;
  };
}

TEST(PerformChecks, CombinesStatusesByImportance) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> checks;  // importance, status
    std::string status;
    int code;
  };
  // The last two rows hold the same statuses in opposite orders and both expect 503, so a later
  // warn must not lower an earlier fail.
  const Case cases[] = {
      {"no checks", {}, kStatusPass, 200},
      {"all pass", {{kRequired, kStatusPass}, {kRequired, kStatusPass}}, kStatusPass, 200},
      {"one warn", {{kRequired, kStatusPass}, {kRequired, kStatusWarn}}, kStatusWarn, 207},
      {"warn of optional", {{"optional", kStatusWarn}}, kStatusWarn, 207},
      {"required fail", {{kRequired, kStatusFail}}, kStatusFail, 503},
      {"optional fail ignored", {{"optional", kStatusFail}}, kStatusPass, 200},
      {"later warn keeps fail",
       {{kRequired, kStatusFail}, {kRequired, kStatusWarn}},
       kStatusFail,
       503},
      {"later fail raises warn",
       {{kRequired, kStatusWarn}, {kRequired, kStatusFail}},
       kStatusFail,
       503},
  };
  for (const Case& c : cases) {
    HealthChecker h;
    // The names c0, c1 and so on record the registration order, which the loop over the components
    // below compares with the report's order.
    for (size_t i = 0; i < c.checks.size(); ++i)
      h.RegisterCheck("c" + std::to_string(i), c.checks[i].first, Returning(c.checks[i].second));
    HealthCheckResponse r = h.PerformChecks();
    EXPECT_EQ(r.Status, c.status) << c.name;
    EXPECT_EQ(r.StatusCode, c.code) << c.name;
    // An assertion, not an expectation, because the loop below indexes Components by the number of
    // checks.
    ASSERT_EQ(r.Components.size(), c.checks.size()) << c.name;
    for (size_t i = 0; i < c.checks.size(); ++i) {
      EXPECT_EQ(r.Components[i].Name, "c" + std::to_string(i)) << c.name;
      // A component keeps its own status even where the total ignores it: the optional fail is
      // listed as "fail" under an overall "pass".
      EXPECT_EQ(r.Components[i].Status, c.checks[i].second) << c.name;
    }
  }
}

TEST(HTTPHandler, WritesCompactReport) {
  HealthChecker empty;
  httphandler::Response r = empty.HTTPHandler()({});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.content_type, "application/json");
  // With no checks registered the components key is absent, not an empty array.
  EXPECT_EQ(r.body, R"({"status":"pass","status_code":200})");

  HealthChecker h;
  h.RegisterCheck("mongo", kRequired, Returning(kStatusPass));
  h.RegisterCheck("quobe", kRequired, Returning(kStatusFail));
  r = h.HTTPHandler()({});
  EXPECT_EQ(r.status, 503);
  // RFC 3339 with up to nine fractional digits and the local offset, as
  // Go writes a time.Time taken by time.Now.
  const std::regex want(R"re(\{"status":"fail","status_code":503,"components":\[)re"
                        R"re(\{"name":"mongo","status":"pass","observation_ts":")re"
                        R"re((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?(Z|[+-]\d\d:\d\d))"\},)re"
                        R"re(\{"name":"quobe","status":"fail","observation_ts":"[^"]+"\}\]\})re");
  std::smatch m;
  // regex_match must cover the whole body, so an extra field such as the probe's error would fail
  // here. The assertion also protects the use of m[1] below.
  ASSERT_TRUE(std::regex_match(r.body, m, want)) << r.body;
  base::Time parsed;
  // ParseRFC3339 returns an error, so false means that the stamp parsed.
  EXPECT_FALSE(base::ParseRFC3339(m[1].str(), &parsed));
  EXPECT_LE((base::Time::Now().Sub(parsed)).Nanoseconds(), 60 * base::kSecond.Nanoseconds());
}

TEST(Check, CacheServesUntilRefreshed) {
  // Declared before h so that they outlive it, as the probe holds references to both.
  std::atomic<int> calls{0};
  std::atomic<bool> healthy{true};
  HealthChecker h;
  auto check = h.RegisterCheck("redis", kRequired, [&](base::Error*) {
    ++calls;
    return healthy ? std::string(kStatusPass) : std::string(kStatusFail);
  });
  check->WithCache(1);
  // The first request finds the cache empty and fills it.
  EXPECT_EQ(h.PerformChecks().StatusCode, 200);
  EXPECT_EQ(calls, 1);
  healthy = false;
  const HealthCheckResponse cached = h.PerformChecks();
  EXPECT_EQ(cached.StatusCode, 200);
  EXPECT_EQ(calls, 1);
  // The refresh thread picks up the failure within one period (plus slack).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Polls instead of sleeping for a fixed time: the loop ends at the first 503 or after five
  // seconds, and the expectation below decides which it was.
  while (h.PerformChecks().StatusCode != 503 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(h.PerformChecks().StatusCode, 503);
  // A lower bound only: one call filled the cache and at least one refreshed it, but further
  // refreshes may have run meanwhile.
  EXPECT_GE(calls, 2);
}

TEST(Check, UncachedRunsEveryTime) {
  std::atomic<int> calls{0};
  Check c("quobe", kRequired, [&](base::Error*) {
    ++calls;
    return std::string(kStatusPass);
  });
  c.UpdateCache();  // no cache: nothing happens
  EXPECT_EQ(calls, 0);
  c.getStatus();
  c.getStatus();
  EXPECT_EQ(calls, 2);
}

// Request threads read the cache while refresh threads write it; run under
// ThreadSanitizer to catch unguarded state.
TEST(HealthCheckerStress, ConcurrentReportsAndRefreshes) {
  HealthChecker h;
  // One counter serves all three checks, so runs alternate over the whole checker: the first
  // passes, the second warns, the third passes.
  std::atomic<int> flips{0};
  for (int i = 0; i < 3; ++i) {
    auto c = h.RegisterCheck("c" + std::to_string(i), kRequired, [&](base::Error*) {
      return (++flips % 2) ? std::string(kStatusPass) : std::string(kStatusWarn);
    });
    c->WithCache(1);
  }
  const auto handler = h.HTTPHandler();
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop) {
        httphandler::Response r = handler({});
        // 503 is ruled out because the required checks only pass or warn, and the failing late
        // checks are optional.
        ASSERT_TRUE(r.status == 200 || r.status == 207) << r.status;
      }
    });
  }
  std::atomic<bool> registering{true};
  // Registers checks while the readers build reports, so the list of checks is put under
  // contention as well as the caches.
  std::thread late([&] {
    for (int i = 0; i < 50; ++i)
      h.RegisterCheck("late" + std::to_string(i), "optional", Returning(kStatusFail));
    registering = false;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  stop = true;
  for (auto& r : readers) r.join();
  late.join();
  EXPECT_FALSE(registering);
  // Three cached checks plus fifty late ones.
  EXPECT_EQ(h.PerformChecks().Components.size(), 53u);
}

}  // namespace
}  // namespace norq::healthcheck
