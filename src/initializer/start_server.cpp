/*
 * Fills in the RPC server, starts its helpers and keeps it serving. StartServer copies the
 * configuration once, and ConfigureServer derives the address, handlers and listener from that
 * copy. The HTTP server and the statistics task then run on detached threads beside the serve
 * loop, which stays on the calling thread. These parts share the server by reference, so it must
 * live until the process ends.
 */
#include "initializer/start_server.h"

#include <chrono>
#include <string>
#include <thread>

#include "adminhttp/server_status.h"
#include "config/snapshot.h"
#include "dispatcher/login_tenant.h"
#include "initializer/log.h"
#include "initializer/start_http_server.h"
#include "initializer/stats_task.h"
#include "initializer/tls_config.h"
#include "quobe/dispatcher.h"
#include "quobe/transport/gob_codec.h"
#include "quobe/transport/protocol_handshake.h"

namespace norq::initializer {
namespace {

// The text of kCannotStartRPCServer names the same 5 seconds; change both together.
constexpr std::chrono::seconds kRestartPause{5};

}  // namespace

std::shared_ptr<quobe::transport::CustomListener> ConfigureServer(quobe::server::Server& server,
                                                                  const config::KespConfig& cfg) {
  const config::ServerOptions& opts = cfg.ServerOptions;
  // No host part is given: a ListenPort of 9090 becomes ":9090".
  server.Addr = ":" + std::to_string(cfg.ListenPort);
  server.Handler = quobe::Dispatch().NewHandlerFunc();
  server.Codec = std::make_shared<quobe::transport::GobCodec>();
  server.Tenant = dispatcher::loginTenant;
  // The option counts seconds while Duration takes nanoseconds, so 30 becomes 30,000,000,000.
  // Casting before the multiplication keeps the product in 64 bits.
  server.OnConnect = quobe::transport::NewProtocolHandshake(
      base::Duration{static_cast<int64_t>(opts.MaxConnectionIdleTime) *
                     base::kSecond.Nanoseconds()},
      [](const std::string& remote_addr) {
        log.WithField(kRemoteAddrField, remote_addr).Debug(kIdleConnectionClosed);
      });
  auto listener = std::make_shared<quobe::transport::CustomListener>();
  listener->MaxConnections = static_cast<int>(opts.MaxConnections);
  server.Listener = listener;
  if (opts.MaxConnectionIdleTime > 0 || opts.MaxConnections > 0)
    log.Infof(kConnectionControls, opts.MaxConnectionIdleTime, opts.MaxConnections);
  if (opts.UseSSL) {
    CertificateLoader loader;
    auto [tls, err] = getTLSConfig(cfg.Security.PrivateCertificateEncodingSecret, loader, opts);
    if (err) {
      log.Fatalf(kWrongTLSCertificate, err);
      // Reached when the logger's exit function has been replaced and Fatalf returns; the listener
      // then carries no TLS configuration.
      return listener;
    }
    listener->TLSConfig = tls;
    log.Info(kServingSSL);
  }
  return listener;
}

void StartServer(quobe::server::Server& server) {
  log.Info(kStartingRPCServer);
  const config::KespConfig cfg = config::GetConfig();
  std::shared_ptr<quobe::transport::CustomListener> listener = ConfigureServer(server, cfg);
  // Needs a thread of its own because startHTTPServer blocks while it serves.
  std::thread([] {
    if (base::Error err = startHTTPServer()) log.Fatal(err.Message());
  }).detach();
  StartStatsTask(server, listener, cfg.ServerOptions.MaxConnections);
  adminhttp::QuobeStatus.SetStarved([&server] { return server.Starved(); });
  for (;;) {
    // Has to come before Serve, which does not return while the server is running.
    adminhttp::QuobeStatus.SetAlive(true);
    const base::Error err = server.Serve();
    log.Warnf(kCannotStartRPCServer, err);
    adminhttp::QuobeStatus.SetAlive(false);
    std::this_thread::sleep_for(kRestartPause);
  }
}

}  // namespace norq::initializer
