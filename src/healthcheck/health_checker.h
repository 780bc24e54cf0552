// The health-check library: a registry of named checks, each with an
// importance and optionally a cache refreshed in the background, combined
// into one report with an HTTP status code and served as JSON.
//
// A report starts "pass" (200); a "fail" of a "required" check makes it
// "fail" (503), a "warn" of any check makes a report that is not failing
// "warn" (207). Other outcomes leave it as it is.
//
// Every probe runs through a ProbeRunner: a report waits for it at most
// the registry's probe time-out, counts it failed after that, and never
// starts a second probe of a check while one is still out. A report starts
// the probes it needs side by side, so it waits one time-out at most.
//
// Thread-safety: RegisterCheck takes the registry's write lock and
// PerformChecks its read lock for the whole evaluation, so reports may be
// computed at once from any threads. A cached check's refresh thread writes
// the cache while requests read it; the cache is safe for concurrent use.
// Destroying a Check stops its refresh thread (waiting out a probe in
// flight for at most its time-out); checks registered in a process-wide
// registry live as long as the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/duration.h"
#include "base/error.h"
#include "healthcheck/check_result.h"
#include "healthcheck/probe_runner.h"
#include "httphandler/handler.h"
#include "reflect/describe.h"

namespace norq::healthcheck {

using CheckImportance = std::string;
inline constexpr char kRequired[] = "required";

// One probe: its status, and an error that the report drops.
using CheckFunc = std::function<HealthStatus(base::Error* err)>;

struct HealthCheckResponse {
  HealthStatus Status;
  reflect::GoInt StatusCode = 0;
  reflect::Slice<CheckResult> Components;
};
NORQ_RECORD(HealthCheckResponse, "healthcheck", (Status, R"(json:"status")"),
            (StatusCode, R"(json:"status_code")"), (Components, R"(json:"components,omitempty")"));

struct caching;

class Check {
 public:
  // timeout: how long a status waits for the probe.
  Check(std::string name, CheckImportance importance, CheckFunc check,
        base::Duration timeout = kProbeTimeout);
  ~Check();
  Check(const Check&) = delete;
  Check& operator=(const Check&) = delete;

  const std::string Name;
  const CheckImportance Importance;

  // Notes the time, runs the probe on the calling thread and returns its
  // outcome.
  CheckResult Perform() const;

  // Gives the check a cache whose entries live period seconds (positive)
  // and starts its refresh thread, which refreshes it every period; the
  // first refresh comes one period from now.
  void WithCache(int64_t period);
  // Probes into the cache; does nothing without a cache.
  void UpdateCache();
  // The cached outcome; on a miss, or without a cache, the probe's (kept
  // in the cache when there is one).
  CheckResult getStatus();

 private:
  friend class HealthChecker;

  // A status on its way: the cached result, or the probe that finds it.
  struct Pending {
    std::optional<CheckResult> cached;
    std::shared_ptr<ProbeRunner::Flight> probe;
    std::shared_ptr<caching> cache;  // where the probe's outcome goes, if anywhere
  };
  Pending startStatus();
  CheckResult finishStatus(Pending pending);
  void refresh(caching& c);

  const CheckFunc check_;
  ProbeRunner runner_;
  std::atomic<std::shared_ptr<caching>> caching_;
};

class HealthChecker {
 public:
  // probe_timeout: how long a report waits for each probe.
  explicit HealthChecker(base::Duration probe_timeout = kProbeTimeout);

  std::shared_ptr<Check> RegisterCheck(const std::string& name, const CheckImportance& importance,
                                       CheckFunc check);
  HealthCheckResponse PerformChecks() const;
  // Answers every request with the report; the registry must outlive it.
  httphandler::Handler HTTPHandler() const;

 private:
  const base::Duration probe_timeout_;
  std::vector<std::shared_ptr<Check>> checks;
  mutable std::shared_mutex mu;
};

// The report as the handler writes it: compact JSON, no line end.
base::Error EncodeReport(const HealthCheckResponse& report, std::string* out);

}  // namespace norq::healthcheck
