#include "healthcheck/probe_runner.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/gofmt.h"
#include "logger/logger.h"

namespace norq::healthcheck {
namespace {

using Clock = std::chrono::steady_clock;

logger::Logger& log = logger::GetLogger();

CheckResult Failed(const std::string& name, base::Error err) {
  CheckResult r;
  r.Name = name;
  r.Status = kStatusFail;
  r.ObservationTS = base::Time::Now();
  r.Err = std::move(err);
  return r;
}

}  // namespace

class ProbeRunner::Flight {
 public:
  Flight(std::string name, base::Duration timeout)
      : name(std::move(name)),
        timeout(timeout),
        deadline(Clock::now() + std::chrono::nanoseconds(timeout.Nanoseconds())) {}

  void Finish(CheckResult r) {
    {
      std::lock_guard lock(mu);
      result = std::move(r);
      done = true;
    }
    cv.notify_all();
  }

  const std::string name;
  const base::Duration timeout;
  const Clock::time_point deadline;
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;            // guarded by mu
  CheckResult result;           // guarded by mu
  bool timeout_logged = false;  // guarded by mu
};

struct ProbeRunner::Shared {
  const std::string name;
  const std::function<CheckResult()> perform;
  const base::Duration timeout;
  std::mutex mu;
  std::shared_ptr<Flight> current;  // guarded by mu
};

ProbeRunner::ProbeRunner(std::string name, std::function<CheckResult()> perform,
                         base::Duration timeout)
    : shared_(new Shared{std::move(name), std::move(perform), timeout, {}, {}}) {}

std::shared_ptr<ProbeRunner::Flight> ProbeRunner::Start() {
  std::lock_guard lock(shared_->mu);
  if (shared_->current) return shared_->current;
  auto flight = std::make_shared<Flight>(shared_->name, shared_->timeout);
  try {
    std::thread([shared = shared_, flight] {
      CheckResult r;
      try {
        r = shared->perform();
      } catch (const std::exception& e) {
        // A probe that throws fails its check; it must not end the process.
        r = Failed(shared->name, base::New(e.what()));
      }
      {
        // Forgotten before it is answered, so a caller that has its answer
        // and asks again gets a probe of its own.
        std::lock_guard lock(shared->mu);
        if (shared->current == flight) shared->current.reset();
      }
      flight->Finish(std::move(r));
    }).detach();
  } catch (const std::system_error& e) {
    // Without a thread to spare the probe is not run on the caller's
    // thread, where it could hang the caller.
    flight->Finish(Failed(shared_->name, base::Errorf("health check %q: cannot start its probe: %s",
                                                      shared_->name, std::string(e.what()))));
    return flight;
  }
  shared_->current = flight;
  return flight;
}

CheckResult ProbeRunner::Wait(const std::shared_ptr<Flight>& flight) {
  std::unique_lock lock(flight->mu);
  if (flight->cv.wait_until(lock, flight->deadline, [&] { return flight->done; })) {
    return flight->result;
  }
  const bool first = !flight->timeout_logged;
  flight->timeout_logged = true;
  lock.unlock();
  CheckResult r = Failed(flight->name, base::Errorf(kProbeTimedOut, flight->name, flight->timeout));
  // Once per hung probe, not once per caller that meets it.
  if (first) log.Warn(r.Err.Message());
  return r;
}

}  // namespace norq::healthcheck
