// The health-check library: a registry of named checks, each with an
// importance and optionally a cache refreshed in the background, combined
// into one report with an HTTP status code and served as JSON.
//
// A report starts "pass" (200); a "fail" of a "required" check makes it
// "fail" (503), a "warn" of any check makes a report that is not failing
// "warn" (207). Other outcomes leave it as it is.
//
// Thread-safety: RegisterCheck takes the registry's write lock and
// PerformChecks its read lock for the whole evaluation, so reports may be
// computed at once from any threads. A cached check's refresh thread writes
// the cache while requests read it; the cache is safe for concurrent use.
// Destroying a Check stops its refresh thread; checks registered in a
// process-wide registry live as long as the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "httphandler/handler.h"
#include "reflect/describe.h"

namespace norq::healthcheck {

using HealthStatus = std::string;
inline constexpr char kStatusPass[] = "pass";
inline constexpr char kStatusWarn[] = "warn";
inline constexpr char kStatusFail[] = "fail";

using CheckImportance = std::string;
inline constexpr char kRequired[] = "required";

// One probe: its status, and an error that the report drops.
using CheckFunc = std::function<HealthStatus(base::Error* err)>;

struct CheckResult {
  std::string Name;
  HealthStatus Status;
  base::Time ObservationTS;
};
NORQ_RECORD(CheckResult, "healthcheck", (Name, R"(json:"name")"), (Status, R"(json:"status")"),
            (ObservationTS, R"(json:"observation_ts")"));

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
  Check(std::string name, CheckImportance importance, CheckFunc check);
  ~Check();
  Check(const Check&) = delete;
  Check& operator=(const Check&) = delete;

  const std::string Name;
  const CheckImportance Importance;

  // Notes the time, runs the probe and returns its outcome.
  CheckResult Perform() const;

  // Gives the check a cache whose entries live period seconds (positive)
  // and starts its refresh thread, which refreshes it every period; the
  // first refresh comes one period from now.
  void WithCache(int64_t period);
  // Runs the probe into the cache; does nothing without a cache.
  void UpdateCache();
  // The cached outcome; on a miss the probe refreshes the cache first, and
  // without a cache it simply runs.
  CheckResult getStatus();

 private:
  void refresh(caching& c);

  const CheckFunc check_;
  std::atomic<std::shared_ptr<caching>> caching_;
};

class HealthChecker {
 public:
  std::shared_ptr<Check> RegisterCheck(const std::string& name, const CheckImportance& importance,
                                       CheckFunc check);
  HealthCheckResponse PerformChecks() const;
  // Answers every request with the report; the registry must outlive it.
  httphandler::Handler HTTPHandler() const;

 private:
  std::vector<std::shared_ptr<Check>> checks;
  mutable std::shared_mutex mu;
};

// The report as the handler writes it: compact JSON, no line end.
base::Error EncodeReport(const HealthCheckResponse& report, std::string* out);

}  // namespace norq::healthcheck
