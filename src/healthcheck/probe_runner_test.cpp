// Probes that hang, as a ping to a black-holed database does: reports stop
// waiting at the deadline, a hung probe is never started twice, and the
// check recovers once the probe returns.
#include "healthcheck/probe_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "base/gofmt.h"
#include "healthcheck/health_checker.h"
#include "logger/logger.h"

namespace norq::healthcheck {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A probe that blocks until the gate opens, counting its runs and how many
// of them overlap. Probe threads share it, and may outlive the check.
struct Gate {
  void Open() {
    {
      std::lock_guard lock(mu);
      open = true;
    }
    cv.notify_all();
  }
  // Waits until no probe is inside.
  void Drain() {
    while (running > 0) std::this_thread::sleep_for(milliseconds(5));
  }

  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> runs{0};
  std::atomic<int> running{0};
  std::atomic<int> most{0};
};

CheckFunc Blocking(std::shared_ptr<Gate> gate) {
  return [gate](base::Error*) {
    ++gate->runs;
    const int now = ++gate->running;
    for (int m = gate->most; now > m && !gate->most.compare_exchange_weak(m, now);) {
    }
    std::unique_lock lock(gate->mu);
    gate->cv.wait(lock, [&] { return gate->open; });
    --gate->running;
    return std::string(kStatusPass);
  };
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The process logger's lines while the object lives.
class CapturedLog {
 public:
  CapturedLog() {
    log_.SetTerminal(false);
    log_.SetOutput([this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
    });
  }
  ~CapturedLog() { log_.SetOutput(nullptr); }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  logger::Logger& log_ = logger::GetLogger();
  std::mutex mu_;
  std::vector<std::string> lines_;
};

TEST(ProbeDeadline, HungProbeFailsAtTheDeadlineAndRunsOnce) {
  CapturedLog log;
  auto gate = std::make_shared<Gate>();
  const base::Duration timeout = base::kMillisecond * 300;
  HealthChecker h(timeout);
  h.RegisterCheck("postgres", kRequired, Blocking(gate));

  auto begin = Clock::now();
  HealthCheckResponse r = h.PerformChecks();
  const double first = Seconds(Clock::now() - begin);
  EXPECT_GE(first, 0.29);
  EXPECT_LT(first, 2.0);
  EXPECT_EQ(r.Status, kStatusFail);
  EXPECT_EQ(r.StatusCode, 503);
  ASSERT_EQ(r.Components.size(), 1u);
  EXPECT_EQ(r.Components[0].Name, "postgres");
  EXPECT_EQ(r.Components[0].Status, kStatusFail);
  EXPECT_EQ(r.Components[0].Err.Message(), "health check \"postgres\" gave no answer within 300ms");
  std::string json;
  ASSERT_FALSE(EncodeReport(r, &json));
  EXPECT_EQ(json.find("gave no answer"), std::string::npos) << json;

  // The probe is still out: later reports meet it past its deadline and
  // answer at once, without a second probe.
  begin = Clock::now();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(h.PerformChecks().StatusCode, 503);
  EXPECT_LT(Seconds(Clock::now() - begin), 0.25);
  EXPECT_EQ(gate->runs, 1);
  // One warning for the hung probe, not one per report that met it.
  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(R"(level=warning msg="health check \"postgres\" gave no answer within )"
                          R"(300ms")"),
            std::string::npos)
      << lines[0];

  // Once it returns, the check passes again.
  gate->Open();
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  while (h.PerformChecks().StatusCode != 200 && Clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(10));
  EXPECT_EQ(h.PerformChecks().StatusCode, 200);
  gate->Drain();
}

TEST(ProbeDeadline, HungProbesOfOneReportShareTheWait) {
  auto gate = std::make_shared<Gate>();
  HealthChecker h(base::kSecond);
  h.RegisterCheck("mongo", kRequired, Blocking(gate))->WithCache(60);
  h.RegisterCheck("redis", kRequired, Blocking(gate))->WithCache(60);
  h.RegisterCheck("quobe", kRequired, [](base::Error*) { return std::string(kStatusPass); });
  const auto begin = Clock::now();
  const HealthCheckResponse r = h.PerformChecks();
  EXPECT_LT(Seconds(Clock::now() - begin), 1.8);
  EXPECT_EQ(r.StatusCode, 503);
  ASSERT_EQ(r.Components.size(), 3u);
  EXPECT_EQ(r.Components[0].Status, kStatusFail);
  EXPECT_EQ(r.Components[1].Status, kStatusFail);
  EXPECT_EQ(r.Components[2].Status, kStatusPass);
  // The failures went into the caches: the next report waits for nothing.
  const auto again = Clock::now();
  EXPECT_EQ(h.PerformChecks().StatusCode, 503);
  EXPECT_LT(Seconds(Clock::now() - again), 0.25);
  EXPECT_EQ(gate->runs, 2);
  gate->Open();
  gate->Drain();
}

TEST(ProbeDeadline, ThrowingProbeFailsItsCheck) {
  HealthChecker h;
  h.RegisterCheck("redis", kRequired,
                  [](base::Error*) -> HealthStatus { throw std::runtime_error("driver gave up"); });
  const HealthCheckResponse r = h.PerformChecks();
  EXPECT_EQ(r.StatusCode, 503);
  ASSERT_EQ(r.Components.size(), 1u);
  EXPECT_EQ(r.Components[0].Err.Message(), "driver gave up");
}

// Many reports with short deadlines against probes that sometimes outlast
// them, beside the refresh threads: no report waits past its deadline by
// much, and no check ever has two probes out. Run under ThreadSanitizer
// too.
TEST(ProbeDeadlineStress, ConcurrentReportsNeverStackProbes) {
  struct Probe {
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::atomic<int> runs{0};
  };
  CapturedLog quiet;
  std::vector<std::shared_ptr<Probe>> probes;
  const base::Duration timeout = base::kMillisecond * 20;
  HealthChecker h(timeout);
  for (int i = 0; i < 3; ++i) {
    auto p = probes.emplace_back(std::make_shared<Probe>());
    auto check =
        h.RegisterCheck("c" + std::to_string(i), kRequired, [p, seed = i](base::Error* err) {
          const int now = ++p->running;
          for (int m = p->most; now > m && !p->most.compare_exchange_weak(m, now);) {
          }
          std::minstd_rand rng(static_cast<unsigned>(seed * 7919 + ++p->runs));
          // Up to twice the deadline: about half the probes outlast it.
          std::this_thread::sleep_for(milliseconds(rng() % 40));
          --p->running;
          if (rng() % 4 == 0) *err = base::New("down");
          return std::string(*err ? kStatusFail : kStatusPass);
        });
    if (i > 0) check->WithCache(1);
  }
  std::atomic<bool> stop{false};
  std::atomic<int64_t> slowest_ms{0};
  std::atomic<int> reports{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([&] {
      while (!stop) {
        const auto begin = Clock::now();
        const HealthCheckResponse r = h.PerformChecks();
        const int64_t took = std::chrono::duration_cast<milliseconds>(Clock::now() - begin).count();
        for (int64_t s = slowest_ms; took > s && !slowest_ms.compare_exchange_weak(s, took);) {
        }
        ASSERT_EQ(r.Components.size(), 3u);
        ++reports;
      }
    });
  }
  std::this_thread::sleep_for(milliseconds(2500));
  stop = true;
  for (auto& r : readers) r.join();
  for (const auto& p : probes) {
    EXPECT_EQ(p->most, 1);
    EXPECT_GT(p->runs, 0);
  }
  EXPECT_GT(reports, 100);
  // One deadline per report, with a generous margin for a loaded machine.
  EXPECT_LT(slowest_ms, 1000);
  for (const auto& p : probes) {
    while (p->running > 0) std::this_thread::sleep_for(milliseconds(5));
  }
}

}  // namespace
}  // namespace norq::healthcheck
