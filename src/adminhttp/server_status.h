// QuobeStatus: whether the RPC server is serving, as the readiness check
// "quobe" reports it. Start-up sets it alive before each serve pass and not
// alive after a failed one, and gives it the server's own test of
// starvation: a server whose new requests have not been able to start for
// seconds is not ready either, so that an orchestrator sees it.
//
// Thread-safety: every member may be called from any thread; the state
// sits under a reader/writer lock.
#pragma once

#include <functional>
#include <shared_mutex>

#include "base/error.h"
#include "healthcheck/health_checker.h"

namespace norq::adminhttp {

class serverStatus {
 public:
  void SetAlive(bool alive);
  bool IsAlive() const;
  // Sets (nullptr: clears) the test of starvation; it must be safe to call
  // from any thread for as long as it is set.
  void SetStarved(std::function<bool()> starved);
  // Alive, and not starved.
  bool IsServing() const;

 private:
  bool Alive = false;
  std::function<bool()> Starved;
  mutable std::shared_mutex mu;
};

extern serverStatus QuobeStatus;

// "pass" while QuobeStatus is serving, else "fail"; never an error.
healthcheck::HealthStatus QuobeHealthcheck(base::Error* err);

}  // namespace norq::adminhttp
