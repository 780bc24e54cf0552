// QuobeStatus: whether the RPC server is serving, as the readiness check
// "quobe" reports it. Start-up sets it alive before each serve pass and not
// alive after a failed one.
//
// Thread-safety: SetAlive and IsAlive may be called from any thread; the
// flag sits under a reader/writer lock.
#pragma once

#include <shared_mutex>

#include "base/error.h"
#include "healthcheck/health_checker.h"

namespace norq::adminhttp {

class serverStatus {
 public:
  void SetAlive(bool alive);
  bool IsAlive() const;

 private:
  bool Alive = false;
  mutable std::shared_mutex mu;
};

extern serverStatus QuobeStatus;

// "pass" while QuobeStatus is alive, else "fail"; never an error.
healthcheck::HealthStatus QuobeHealthcheck(base::Error* err);

}  // namespace norq::adminhttp
