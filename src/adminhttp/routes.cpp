#include "adminhttp/routes.h"

#include "adminhttp/auth_admin.h"
#include "adminhttp/cpu_profiler.h"
#include "adminhttp/health.h"
#include "adminhttp/log.h"
#include "drask/viewer.h"
#include "node/handler.h"
#include "storage/storage.h"

namespace norq::adminhttp {
namespace {

httphandler::Response DataplanesHandler(const httphandler::Request& req) {
  if (!storage::NodeHandler) return httphandler::Error("node registry is not set up", 503);
  node::HTTPResponse answer = storage::NodeHandler->HTTPHandler(req.Query("node_id"));
  httphandler::Response r;
  r.status = answer.status;
  r.content_type = std::move(answer.content_type);
  r.body = std::move(answer.body);
  return r;
}

}  // namespace

httphandler::Response healthCheckHandler(const httphandler::Request&) {
  httphandler::Response r;
  r.content_type = httphandler::kContentTypeText;
  r.body = "OK";
  return r;
}

base::Error registerHandlers(ServeMux& mux, const config::KespConfig& cfg) {
  StartHealthcheck(cfg.Healthcheck.CacheRenewalPeriod);
  mux.Handle("/readiness", Readiness().HTTPHandler());
  // An orchestrator restarts the process when these stay silent, so they
  // must never queue behind readiness probes of a hung store: Liveness has
  // no checks and "/health" a fixed answer, so both answer inline.
  mux.HandleInline("/liveness", Liveness().HTTPHandler());
  mux.HandleInline("/health", healthCheckHandler);
  if (cfg.HTTPProfile) {
    // The profiler shows the process's code and costs CPU while it runs:
    // it is an administrative route like the others, so it is only served
    // behind their secret.
    const std::string& secret = cfg.Security.Secret;
    if (secret.empty()) {
      log.Warn(kProfilerNeedsSecret);
    } else {
      mux.Handle("/debug/pprof/profile", authAdminMiddleware(secret, ProfileHandler));
      mux.Handle("/debug/pprof/", authAdminMiddleware(secret, ProfileIndexHandler));
    }
  }
  return enableHTTPSecureEndpoints(mux, cfg);
}

base::Error enableHTTPSecureEndpoints(ServeMux& mux, const config::KespConfig& cfg) {
  if (!cfg.Security.EnableHTTPSecureEndpoints) return {};
  const std::string& secret = cfg.Security.Secret;
  if (secret.empty()) return base::New(kNoSecretSet);
  const config::KespConfig copy = cfg;
  drask::Config settings = drask::ConfigOf(copy);
  auto [viewer, err] = drask::New(&settings, kViewerEnvPrefix);
  if (err) return err;
  mux.Handle("/dataplanes", authAdminMiddleware(secret, DataplanesHandler));
  mux.Handle("/config", authAdminMiddleware(secret, [viewer = viewer](const auto& req) {
               return viewer->ConfigHandler(req);
             }));
  mux.Handle("/env", authAdminMiddleware(secret, [viewer = viewer](const auto& req) {
               return viewer->EnvsHandler(req);
             }));
  return {};
}

}  // namespace norq::adminhttp
