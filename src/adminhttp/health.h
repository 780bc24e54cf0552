// The process's health registries and the readiness checks start-up
// registers in them: the master database (named after its kind), "redis"
// (the analytics Redis) and "quobe" (the RPC server's status flag). Each
// readiness probe is waited for at most healthcheck::kProbeTimeout.
// Liveness holds no checks and must stay so: "/liveness" is answered on
// the server's network threads, which must never wait on a probe.
//
// Thread-safety: Readiness and Liveness exist from process start and are
// safe for concurrent use; StartHealthcheck runs once, when the HTTP
// server is set up, after the data layer exists.
#pragma once

#include <cstdint>

#include "healthcheck/health_checker.h"

namespace norq::adminhttp {

inline constexpr int64_t kDefaultCacheRenewalPeriod = 10;  // seconds

healthcheck::HealthChecker& Readiness();
healthcheck::HealthChecker& Liveness();

// Registers the readiness checks; the two storage checks are cached and
// refreshed every period seconds (kDefaultCacheRenewalPeriod when the
// period is not positive), "quobe" is evaluated on every request.
void StartHealthcheck(int64_t period);

}  // namespace norq::adminhttp
