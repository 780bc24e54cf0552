// The administrative server's routes: "/health", "/readiness",
// "/liveness"; with enable_http_profiler the profiler's "/debug/pprof/"
// subtree; with enable_http_secure_endpoints of security "/dataplanes",
// "/config" and "/env". The profiler and the secure routes all sit behind
// the secret check of security's secret.
//
// Thread-safety: registerHandlers runs once, on the task that starts the
// HTTP server; the registered handlers may then run on any thread.
#pragma once

#include "adminhttp/serve_mux.h"
#include "base/error.h"
#include "config/kesp_config.h"

namespace norq::adminhttp {

inline constexpr char kNoSecretSet[] = "cannot enable secure endpoints, no secret set";
inline constexpr char kProfilerNeedsSecret[] =
    "HTTP profiler not enabled: its routes need security.secret to be set";
inline constexpr char kViewerEnvPrefix[] = "VORL_NORQ_";

// "OK", status 200.
httphandler::Response healthCheckHandler(const httphandler::Request& req);

// Registers the readiness checks, then every route the configuration
// enables; the error of enableHTTPSecureEndpoints is returned.
base::Error registerHandlers(ServeMux& mux, const config::KespConfig& cfg);

base::Error enableHTTPSecureEndpoints(ServeMux& mux, const config::KespConfig& cfg);

}  // namespace norq::adminhttp
