// startHTTPServer: sets up and runs the administrative HTTP server on
// http_port, plain or with TLS from http_server_options, with the routes
// the configuration enables (adminhttp/routes.h).
//
// Thread-safety: call once, on a thread of its own, after the data layer
// was set up; it returns only with the error that ended the server.
#pragma once

#include <memory>
#include <utility>

#include "adminhttp/http_server.h"
#include "adminhttp/serve_mux.h"
#include "base/error.h"
#include "config/kesp_config.h"

namespace norq::initializer {

// The running server, kept for the life of the process.
extern std::shared_ptr<adminhttp::Server> httpServer;

// The server for mux with the TLS settings of http_server_options (none
// without use_ssl) and the limits of the environment.
std::pair<std::shared_ptr<adminhttp::Server>, base::Error> newHTTPServer(
    adminhttp::ServeMux mux, const config::KespConfig& cfg);

base::Error startHTTPServer();

}  // namespace norq::initializer
