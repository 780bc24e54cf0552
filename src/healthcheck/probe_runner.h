// ProbeRunner: runs one check's probe on a thread of its own, with a
// deadline and at most one probe in flight.
//
// A probe may block inside a driver that nothing can interrupt from
// outside (a libpq or libmongoc call to a database that accepts and never
// answers). Its callers stop waiting at the probe's deadline and count it
// failed; the probe itself ends on its thread whenever the call returns.
// Until then every caller joins that same probe instead of starting
// another, so a hung database holds one thread and one connection, never
// one per refresh or request; once the probe has passed its deadline, its
// callers are answered at once.
//
// Thread-safety: Start and Wait may be called from any threads at once.
// The runner may be destroyed while a probe runs: the probe's thread holds
// everything it touches.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/duration.h"
#include "healthcheck/check_result.h"

namespace norq::healthcheck {

// How long a report waits for one probe.
inline constexpr base::Duration kProbeTimeout = base::kSecond * 5;

// "health check %q gave no answer within %v": the error of a result whose
// probe passed its deadline.
inline constexpr char kProbeTimedOut[] = "health check %q gave no answer within %v";

class ProbeRunner {
 public:
  class Flight;

  // perform runs the probe and returns its outcome; name is the check's.
  ProbeRunner(std::string name, std::function<CheckResult()> perform, base::Duration timeout);
  ProbeRunner(const ProbeRunner&) = delete;
  ProbeRunner& operator=(const ProbeRunner&) = delete;

  // The probe in flight, or a new one started now.
  std::shared_ptr<Flight> Start();
  // The flight's outcome, or, once its deadline has passed, "fail" with
  // kProbeTimedOut as the result's error.
  static CheckResult Wait(const std::shared_ptr<Flight>& flight);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace norq::healthcheck
