/*
 * Builds the administrative HTTP server from one copy of the configuration and runs it on the
 * calling thread. Routes, TLS settings and limits are prepared first, and an error in any of them
 * returns before ListenAndServe is reached.
 */
#include "initializer/start_http_server.h"

#include "adminhttp/routes.h"
#include "config/snapshot.h"
#include "initializer/tls_config.h"

namespace norq::initializer {

std::shared_ptr<adminhttp::Server> httpServer;

std::pair<std::shared_ptr<adminhttp::Server>, base::Error> newHTTPServer(
    adminhttp::ServeMux mux, const config::KespConfig& cfg) {
  CertificateLoader loader;
  auto [tls, err] =
      getTLSConfig(cfg.Security.PrivateCertificateEncodingSecret, loader, cfg.HTTPServerOptions);
  if (err) return {nullptr, err};
  adminhttp::ServerLimits limits;
  if (base::Error lerr = adminhttp::ServerLimitsFromEnv(&limits)) return {nullptr, lerr};
  // A null context stands for plain HTTP.
  return {std::make_shared<adminhttp::Server>(std::move(mux),
                                              cfg.HTTPServerOptions.UseSSL ? tls : nullptr, limits),
          base::Error()};
}

base::Error startHTTPServer() {
  const config::KespConfig cfg = config::GetConfig();
  adminhttp::ServeMux mux;
  if (base::Error err = adminhttp::registerHandlers(mux, cfg)) return err;
  auto [server, err] = newHTTPServer(std::move(mux), cfg);
  if (err) return err;
  // Stored before ListenAndServe, because that call blocks while the server runs.
  httpServer = server;
  return server->ListenAndServe(cfg.HTTPPort);
}

}  // namespace norq::initializer
