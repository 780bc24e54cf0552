// StartServer: configures the process's RPC server from the configuration
// snapshot, starts the administrative HTTP server (whose failure ends the
// process) and the statistics task and serves for ever, restarting a
// server that fails to start every 5 seconds; QuobeStatus is alive while a
// serve pass runs.
//
// Thread-safety: call once, on the main thread, after the dispatcher was
// set up; it never returns.
#pragma once

#include <memory>

#include "config/kesp_config.h"
#include "quobe/server/server.h"
#include "quobe/transport/custom_listener.h"

namespace norq::initializer {

inline constexpr char kStartingRPCServer[] = "Starting RPC server";
inline constexpr char kConnectionControls[] =
    "RPC connection controls enabled: max_connection_idle_time=%d max_connections=%d";
inline constexpr char kWrongTLSCertificate[] =
    "cannot start rpc server, due to wrong TLS certificate: %s";
inline constexpr char kServingSSL[] = "RPC server will serve connections using SSL";
inline constexpr char kCannotStartRPCServer[] =
    "Cannot start rpc server: %s. Restarting in 5 seconds";
inline constexpr char kIdleConnectionClosed[] =
    "Closing RPC connection: no client data within max_connection_idle_time";
inline constexpr char kRemoteAddrField[] = "remote_addr";

// Fills server from cfg (address, the dispatcher's handler, the idle-time
// handshake that logs each idle close at debug level, the wire codec) and returns the listener it
// was given: with the connection limit and, under use_ssl, the TLS configuration; a TLS failure
// ends the process with a fatal line.
std::shared_ptr<quobe::transport::CustomListener> ConfigureServer(quobe::server::Server& server,
                                                                  const config::KespConfig& cfg);

[[noreturn]] void StartServer(quobe::server::Server& server);

}  // namespace norq::initializer
