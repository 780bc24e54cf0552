// Server: the administrative HTTP/1.1 server, plain or TLS, serving one
// ServeMux on all interfaces.
//
// A slow or endless client cannot hold a connection or memory for ever:
// a request's header must arrive within ReadHeaderTimeout and the whole
// request within ReadTimeout, an answer must be written within
// WriteTimeout (TLS handshakes count as reading the header), a kept-alive
// connection waits at most IdleTimeout for its next request, headers and
// bodies are bounded (431 and 413 answers), and connections beyond
// MaxConnections are closed at once. Handlers run on a pool of their own,
// so a slow handler (a CPU profile) never stalls the network threads; the
// routes the ServeMux holds as inline ("/health", "/liveness") are
// answered on the network threads, so a busy pool never delays them.
//
// The limits may be changed through the environment (ServerLimitsFromEnv):
// VORL_NORQ_ADMINHTTP_READHEADERTIMEOUT, _READTIMEOUT, _WRITETIMEOUT and
// _IDLETIMEOUT (duration texts), _MAXHEADERBYTES, _MAXBODYBYTES and
// _MAXCONNECTIONS (positive integers).
//
// Thread-safety: Serve blocks its caller and serves on threads of its
// own; the Server must outlive Serve.
#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "adminhttp/serve_mux.h"
#include "base/duration.h"
#include "base/error.h"

namespace norq::adminhttp {

struct ServerLimits {
  base::Duration ReadHeaderTimeout = base::Duration(10 * base::kSecond.Nanoseconds());
  base::Duration ReadTimeout = base::Duration(30 * base::kSecond.Nanoseconds());
  base::Duration WriteTimeout = base::Duration(30 * base::kSecond.Nanoseconds());
  base::Duration IdleTimeout = base::Duration(120 * base::kSecond.Nanoseconds());
  size_t MaxHeaderBytes = 64 << 10;
  size_t MaxBodyBytes = 1 << 20;
  size_t MaxConnections = 1024;
};

inline constexpr char kLimitsEnvPrefix[] = "VORL_NORQ_ADMINHTTP_";

// The defaults with the environment's overrides; a malformed value is an
// error naming the variable.
base::Error ServerLimitsFromEnv(ServerLimits* limits);

class Server {
 public:
  // tls: null for plain HTTP.
  Server(ServeMux mux, std::shared_ptr<SSL_CTX> tls, ServerLimits limits);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on ":" + port and serves; returns only with the error that
  // stopped it (binding included).
  base::Error ListenAndServe(int64_t port);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace norq::adminhttp
