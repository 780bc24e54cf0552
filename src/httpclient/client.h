// The outbound HTTP(S) client over libcurl: of the cloud identity flows and
// secret stores, the Vault and Consul stores, the analytics exporters and
// the gateway's key-change notifications. What those callers need
// differently (retry policy, time-outs, TLS, proxies, the shape of errors
// and of a broken answer) is in its Options; everything else is one way.
//
// Every request is bounded by the client's per-attempt time-out (and, as
// configured, by bounds of its connecting, TLS and answer phases) and by
// the context's deadline, and is tried at most max_attempts times: a
// transport failure or an answer whose status the retry policy names is
// tried again after a doubling pause, so a brief outage of a token service
// does not fail a start-up while a dead one fails it quickly. Redirects
// are not followed: a 3xx answer is a response. Errors read as Go's
// net/http client writes them (`Get "<url>": <cause>`, a URLError of
// errors.h); the password of a URL's user part shows as "***" and a header
// value that would break the request's head is refused, as Go's client
// does, so that no secret reaches an error text or another header line.
// Proxies come from the environment as libcurl reads it (http_proxy,
// HTTPS_PROXY or https_proxy, NO_PROXY or no_proxy) unless switched off;
// HTTP/2 is used over TLS when the server offers it.
//
// Thread-safety: a Client is immutable; Do may run from any number of
// threads at once (each attempt has a curl handle of its own, taken from
// the client's pool of idle connections when it keeps one). Do blocks the
// calling thread inside a runtime::BlockingRegion, pauses between attempts
// included.
#pragma once

#include <functional>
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

struct BasicAuth {
  std::string username;
  std::string password;
};

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  // Sent with every method but GET, empty or not.
  std::string body;
  std::optional<BasicAuth> basic_auth = std::nullopt;
};

struct Response {
  long status = 0;
  Headers headers;  // names lower-cased, in the order received
  std::string body;
  // With Options::late_body_errors: why the body ended before its end
  // ("unexpected EOF"); body holds what came.
  base::Error body_error;

  // The first value of the header name (any letter case), or "".
  std::string Header(std::string_view name) const;
};

// The statuses a passing outage answers with: 429, 500, 502, 503, 504.
bool RetryableStatus(long status);

// The client side of TLS.
struct TLSOptions {
  // PEM files of the authorities trusted in place of the system's: one
  // file, or a directory of them as c_rehash leaves it.
  std::string ca_file;
  std::string ca_path;
  // A client certificate and its key (PEM files).
  std::string cert_file;
  std::string key_file;
  // The name the server's certificate must carry (sent as SNI too) when it
  // differs from the URL's host; the connection still goes to that host and
  // the Host header names it.
  std::string server_name;
  // No verification of the server at all.
  bool insecure_skip_verify = false;
};

struct Options {
  base::Duration timeout = base::kSecond * 30;  // per attempt; zero or less: none
  // Retry policy: at most max_attempts attempts, the pauses between them
  // doubling from first_retry_wait up to max_retry_wait (zero: no bound),
  // for transport failures and the statuses retry_status names.
  int max_attempts = 3;
  base::Duration first_retry_wait = base::kMillisecond * 200;
  base::Duration max_retry_wait;
  std::function<bool(long)> retry_status = RetryableStatus;
  TLSOptions tls;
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
  // Off: every request goes straight to the URL's host, whatever the
  // environment names (a sender whose requests carry a secret).
  bool proxy_from_environment = true;
  // How a failure of the transport reads: in libcurl's words ("Couldn't
  // connect to server"), or, set, as Go's net package makes it, for
  // callers that classify failures (errors.h): dial, read and write
  // OpErrors around the system's error, "EOF" for a connection closed
  // without an answer.
  bool net_errors = false;
  // A transfer that breaks once the answer's head is in: an error of the
  // request, or, set, the response with Response::body_error, as Go's
  // client hands over a response whose body then fails to read.
  bool late_body_errors = false;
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
