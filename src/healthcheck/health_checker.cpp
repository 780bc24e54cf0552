/*
 * Runs the registered checks and folds their outcomes into one report. A request reaches
 * PerformChecks, which calls startStatus on each check and only then finishStatus, where the
 * waiting happens. A cached outcome skips the probe; a miss waits for one and stores what it
 * finds. Refresh threads use the same runner and cache as requests.
 */
#include "healthcheck/health_checker.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/gofmt.h"
#include "base/ttl_cache.h"
#include "encoding/json/encode.h"

namespace norq::healthcheck {

// The background refresh of one check. The thread is stopped and joined
// before the check it refreshes goes away.
struct caching {
  // The period is in whole seconds and becomes nanoseconds here: 5 gives 5000000000.
  caching(int64_t ttl)
      : cacheTTL(ttl),
        cache(base::Duration(ttl * base::kSecond.Nanoseconds()),
              base::Duration(ttl * base::kSecond.Nanoseconds())) {}
  ~caching() { stop(); }

  // May be called again after it returns, since the thread is then no longer joinable. The refresh
  // thread must not call it, as it would be joining itself.
  void stop() {
    {
      // Setting the flag under the mutex keeps the thread from missing the wake-up between testing
      // the flag and going to sleep.
      std::lock_guard lock(mu);
      stopChan = true;
    }
    cv.notify_all();
    if (ticker.joinable()) ticker.join();
  }

  const int64_t cacheTTL;
  base::TTLCache<CheckResult> cache;
  std::mutex mu;
  std::condition_variable cv;
  bool stopChan = false;  // guarded by mu
  std::thread ticker;
};

namespace {

CheckResult Probe(const std::string& name, const CheckFunc& check) {
  CheckResult r;
  r.ObservationTS = base::Time::Now();
  r.Status = check(&r.Err);
  r.Name = name;
  return r;
}

}  // namespace

// The probe captures copies of the name and function instead of this, so it doesn't depend on the
// Check's members. Those copies come from Name and check_, which must stay declared before
// runner_, because the parameters have already been moved from.
Check::Check(std::string name, CheckImportance importance, CheckFunc check, base::Duration timeout)
    : Name(std::move(name)),
      Importance(std::move(importance)),
      check_(std::move(check)),
      runner_(
          Name, [name = Name, check = check_] { return Probe(name, check); }, timeout) {}

// The refresh thread uses this object, so it must be joined before any member is destroyed.
Check::~Check() {
  if (std::shared_ptr<caching> c = caching_.load()) c->stop();
}

CheckResult Check::Perform() const { return Probe(Name, check_); }

void Check::WithCache(int64_t period) {
  auto c = std::make_shared<caching>(period);
  // The thread gets a raw pointer because a shared one would let it hold the last reference and
  // end up joining itself. The pointer stays valid because stop joins the thread first.
  caching* raw = c.get();
  std::shared_ptr<caching> old = caching_.exchange(c);
  // The old refresh thread has ended before the new one starts.
  if (old) old->stop();
  raw->ticker = std::thread([this, raw] {
    const auto interval = std::chrono::seconds(raw->cacheTTL);
    auto next = std::chrono::steady_clock::now() + interval;
    std::unique_lock lock(raw->mu);
    // A time-out returns false and leads to a refresh; a stop returns true and ends the loop.
    while (!raw->cv.wait_until(lock, next, [raw] { return raw->stopChan; })) {
      // Released during the probe so that stop can set its flag at once, though its join still
      // waits for the probe.
      lock.unlock();
      refresh(*raw);
      lock.lock();
      // Counting from the previous deadline avoids drift: with a period of 10 seconds and a probe
      // of 3, refreshes still begin at 10, 20 and 30.
      next += interval;
    }
  });
}

void Check::refresh(caching& c) { c.cache.Set(Name, ProbeRunner::Wait(runner_.Start())); }

void Check::UpdateCache() {
  if (std::shared_ptr<caching> c = caching_.load()) refresh(*c);
}

Check::Pending Check::startStatus() {
  Pending p;
  // Holding the cache here keeps it alive if WithCache replaces it before finishStatus stores the
  // outcome.
  p.cache = caching_.load();
  if (p.cache) {
    p.cached = p.cache->cache.Get(Name);
    if (p.cached) return p;
  }
  p.probe = runner_.Start();
  return p;
}

CheckResult Check::finishStatus(Pending pending) {
  if (pending.cached) return std::move(*pending.cached);
  CheckResult result = ProbeRunner::Wait(pending.probe);
  if (pending.cache) pending.cache->cache.Set(Name, result);
  return result;
}

CheckResult Check::getStatus() { return finishStatus(startStatus()); }

HealthChecker::HealthChecker(base::Duration probe_timeout) : probe_timeout_(probe_timeout) {}

std::shared_ptr<Check> HealthChecker::RegisterCheck(const std::string& name,
                                                    const CheckImportance& importance,
                                                    CheckFunc check) {
  auto c = std::make_shared<Check>(name, importance, std::move(check), probe_timeout_);
  std::unique_lock lock(mu);
  // Names are not compared, so two checks registered under one name both appear in the report.
  checks.push_back(c);
  return c;
}

HealthCheckResponse HealthChecker::PerformChecks() const {
  std::shared_lock lock(mu);
  HealthCheckResponse report;
  report.Status = kStatusPass;
  report.StatusCode = 200;
  // Every probe this report needs starts before it waits for any, so two
  // hung stores cost one time-out, not two.
  std::vector<Check::Pending> pending;
  pending.reserve(checks.size());
  for (const std::shared_ptr<Check>& check : checks) pending.push_back(check->startStatus());
  for (size_t i = 0; i < checks.size(); ++i) {
    const std::shared_ptr<Check>& check = checks[i];
    CheckResult result = check->finishStatus(std::move(pending[i]));
    // A required failure wins in either order: after a warning, 207 becomes 503, and a later
    // warning leaves 503 alone. A failure of a check that isn't required matches neither branch,
    // so the report can stay at 200 while its component says "fail".
    if (result.Status == kStatusFail && check->Importance == kRequired) {
      report.Status = kStatusFail;
      report.StatusCode = 503;
    } else if (result.Status == kStatusWarn && report.Status != kStatusFail) {
      report.Status = kStatusWarn;
      report.StatusCode = 207;
    }
    report.Components.push_back(std::move(result));
  }
  return report;
}

base::Error EncodeReport(const HealthCheckResponse& report, std::string* out) {
  return encoding::json::Marshal(report, out);
}

httphandler::Handler HealthChecker::HTTPHandler() const {
  return [this](const httphandler::Request&) {
    const HealthCheckResponse report = PerformChecks();
    httphandler::Response resp;
    if (base::Error err = EncodeReport(report, &resp.body)) {
      // The half-built response is dropped, so a failed encoding never goes out with the report's
      // own status.
      return httphandler::Error(base::Sprintf("Error serializing check results: %v", err), 500);
    }
    resp.status = static_cast<int>(report.StatusCode);
    resp.content_type = httphandler::kContentTypeJSON;
    return resp;
  };
}

}  // namespace norq::healthcheck
