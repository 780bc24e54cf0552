// The outbound HTTP(S) client over libcurl, of the cloud identity flows,
// the secret stores, the analytics exporters and the other senders.
//
// Every request is bounded by the client's per-attempt time-out (and, as
// configured, by bounds of its connecting, TLS and answer phases) and by
// the context's deadline, and is tried at most max_attempts times: a transport
// failure or an answer of 429, 500, 502, 503 or 504 is tried again after a
// doubling pause, so a brief outage of a token service does not fail a
// start-up while a dead one fails it quickly. Errors read as Go's net/http
// client writes them (`Get "<url>": <cause>`); URLs carry no credentials
// (tokens travel in headers and bodies), so no secret reaches an error text.
// Proxies come from the environment as libcurl reads it (http_proxy,
// HTTPS_PROXY or https_proxy, NO_PROXY or no_proxy); HTTP/2 is used over
// TLS when the server offers it.
//
// Thread-safety: a Client is immutable; Do may run from any number of
// threads at once (each attempt has a curl handle of its own, taken from
// the client's pool of idle connections when it keeps one).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/duration.h"
#include "base/error.h"

namespace norq::httpclient {

class ConnectionPool;

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
};

struct Response {
  long status = 0;
  Headers headers;  // names lower-cased, in the order received
  std::string body;

  // The first value of the header name (any letter case), or "".
  std::string Header(std::string_view name) const;
};

struct Options {
  base::Duration timeout = base::kSecond * 30;  // per attempt; zero or less: none
  int max_attempts = 3;
  base::Duration first_retry_wait = base::kMillisecond * 200;
  // TLS: a CA file in place of the system's, a client certificate and its
  // key (PEM files), and no verification of the server at all.
  std::string ca_file;
  std::string cert_file;
  std::string key_file;
  bool insecure_skip_verify = false;
  // Bounds of the phases of an attempt, each none when zero: connecting
  // (TCP), the TLS handshake once connected, and the wait for the answer's
  // head once the request is written. Failures read as Go's net/http
  // writes them ("dial tcp <addr>: i/o timeout", "net/http: TLS handshake
  // timeout", "net/http: timeout awaiting response headers").
  base::Duration dial_timeout;
  base::Duration tls_handshake_timeout;
  base::Duration response_header_timeout;
  // TCP keep-alive probes after this much silence and at this interval;
  // zero: none.
  base::Duration keep_alive;
  // Connections kept open for later requests of this client and its
  // copies: at most max_idle_conns, none that has been idle longer than
  // idle_conn_timeout. Zero: every attempt opens a connection of its own.
  int max_idle_conns = 0;
  base::Duration idle_conn_timeout;
};

class Client {
 public:
  explicit Client(Options options = {});

  // Any status the server answers with is a response; a request that never
  // got an answer (after the retries) is an error. When the context ended
  // the error wraps the context's error.
  base::Error Do(const base::Context& ctx, const Request& req, Response* resp) const;

  const Options& options() const { return options_; }

 private:
  base::Error Attempt(const base::Context& ctx, const Request& req, Response* resp) const;

  Options options_;
  std::shared_ptr<ConnectionPool> pool_;  // null without max_idle_conns
};

// Whether an answer with this status is worth another attempt.
bool RetryableStatus(long status);

// The client carried by a context (WithClient), or fallback.
Client ClientFrom(const base::Context& ctx, const Client& fallback);
base::Context WithClient(const base::Context& ctx, Client client);

// Test seam: trust ca_file (beside nothing else) and send connections for
// "host:port" to another "host:port", so that tests reach loopback
// stand-ins under the services' real names. Unset in production.
struct TestTransport {
  std::string ca_file;
  std::map<std::string, std::string> connect_to;
};
void SetTestTransport(std::optional<TestTransport> transport);

}  // namespace norq::httpclient
