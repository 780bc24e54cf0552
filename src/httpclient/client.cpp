/*
 * Carries out requests as blocking libcurl transfers. Do repeats Attempt according to the retry
 * policy; Attempt checks the request, configures a handle, performs the transfer and sorts the
 * outcome into a response or a URLError. Easy owns the handle and the lists it points to for the
 * length of one attempt, while a TransferWatch, fed by the callbacks, records how far the transfer
 * came and which limit stopped it. The test transport is process-wide state that attempts read
 * under a shared lock.
 */
#include "httpclient/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "base/ascii.h"
#include "base/gofmt.h"
#include "base/io_errors.h"
#include "httpclient/connection_pool.h"
#include "httpclient/errors.h"
#include "httpclient/target.h"
#include "httpclient/transfer_cause.h"
#include "httpclient/transfer_watch.h"
#include "runtime/blocking_region.h"

namespace norq::httpclient {

namespace {

const base::ContextKey<Client> kClientKey;

std::shared_mutex test_mu;
std::optional<TestTransport> test_transport;

// Runs before a handle is made, since libcurl's global set-up is not thread-safe everywhere.
// Concurrent first attempts wait in call_once until it is done.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl calls this once per chunk, hence the append. Returning anything other than the chunk's
// full size would make it abort the transfer.
size_t CollectBody(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// libcurl keeps the pointers to the two lists without copying them, so they must live until the
// transfer is over and the handle is released.
struct Easy {
  explicit Easy(ConnectionPool* pool) : pool(pool), h(pool ? pool->Take() : curl_easy_init()) {}
  ~Easy() {
    // The handle lets go of the lists first.
    if (pool) {
      pool->Give(h);
    } else {
      curl_easy_cleanup(h);
    }
    curl_slist_free_all(headers);
    curl_slist_free_all(connect_to);
  }
  Easy(const Easy&) = delete;
  Easy& operator=(const Easy&) = delete;

  ConnectionPool* pool;
  CURL* h;
  curl_slist* headers = nullptr;
  curl_slist* connect_to = nullptr;
  std::string url;  // the URL the transfer names, when not the request's
};

// Go's client refuses a header value holding a control byte other than a
// tab, so that a value (a stored secret) with CR or LF in it can never add
// header lines of its own to the request.
bool ValidHeaderFieldValue(std::string_view v) {
  // The unsigned type matters: as signed chars, bytes from 0x80 up would compare below a space and
  // UTF-8 values would be refused.
  for (unsigned char c : v) {
    if ((c < ' ' && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

// Rounds up to whole seconds and never gives less than 1, so a short setting does not become 0:
// 1500 ms gives 2, and 200 ms gives 1.
long Seconds(base::Duration d) {
  return std::max<long>(1, static_cast<long>((d.Nanoseconds() + 999999999) / 1000000000));
}

// Aims the transfer at url but verifies (and names in SNI) the server as
// server_name: libcurl checks the name of the URL's host, so the URL names
// server_name, the connection goes to the real host, and the Host header
// keeps the real authority.
void AimAtServerName(Easy& e, const std::string& url, const std::string& server_name) {
  CURLU* u = curl_url();
  if (u == nullptr) return;
  char *host = nullptr, *port = nullptr, *explicit_port = nullptr, *renamed = nullptr;
  // The order counts: host and port are read before the host is replaced. CURLU_DEFAULT_PORT fills
  // in the scheme's port, such as 443, when the URL names none.
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_HOST, server_name.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_URL, &renamed, 0) == CURLUE_OK) {
    // Asked without the default-port flag, so it stays null when the URL has no port, and the Host
    // header then carries none either.
    curl_url_get(u, CURLUPART_PORT, &explicit_port, 0);
    e.url = renamed;
    curl_easy_setopt(e.h, CURLOPT_URL, e.url.c_str());
    e.connect_to = curl_slist_append(e.connect_to,
                                     (server_name + ":" + port + ":" + host + ":" + port).c_str());
    std::string authority = host;
    if (explicit_port != nullptr) authority += std::string(":") + explicit_port;
    e.headers = curl_slist_append(e.headers, ("Host: " + authority).c_str());
  }
  curl_free(host);
  curl_free(port);
  curl_free(explicit_port);
  curl_free(renamed);
  curl_url_cleanup(u);
}

void SetTLS(Easy& e, const TLSOptions& tls, const std::string& url) {
  CURL* h = e.h;
  if (!tls.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, tls.ca_file.c_str());
  if (!tls.ca_path.empty()) curl_easy_setopt(h, CURLOPT_CAPATH, tls.ca_path.c_str());
  if (!tls.cert_file.empty()) curl_easy_setopt(h, CURLOPT_SSLCERT, tls.cert_file.c_str());
  if (!tls.key_file.empty()) curl_easy_setopt(h, CURLOPT_SSLKEY, tls.key_file.c_str());
  if (tls.insecure_skip_verify) {
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  if (!tls.server_name.empty()) AimAtServerName(e, url, tls.server_name);
}

}  // namespace

// Lowers only the wanted name, relying on the stored names being lower-case already. An absent
// header and an empty one both give "".
std::string Response::Header(std::string_view name) const {
  const std::string want = base::ToLowerASCII(name);
  for (const auto& [k, v] : headers) {
    if (k == want) return v;
  }
  return "";
}

bool RetryableStatus(long status) {
  return status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

Client::Client(Options options) : options_(std::move(options)) {
  if (options_.max_attempts < 1) options_.max_attempts = 1;
  // Held by shared_ptr so that copies of the client, such as those ClientFrom returns, draw on the
  // same idle connections.
  if (options_.max_idle_conns > 0) {
    pool_ = std::make_shared<ConnectionPool>(options_.max_idle_conns, options_.idle_conn_timeout);
  }
}

Client ClientFrom(const base::Context& ctx, const Client& fallback) {
  auto c = ctx.Value(kClientKey);
  return c ? *c : fallback;
}

base::Context WithClient(const base::Context& ctx, Client client) {
  return base::WithValue(ctx, kClientKey, std::move(client));
}

void SetTestTransport(std::optional<TestTransport> transport) {
  std::unique_lock lock(test_mu);
  test_transport = std::move(transport);
}

base::Error Client::Do(const base::Context& ctx, const Request& req, Response* resp) const {
  // With the defaults, three attempts are separated by pauses of 200 ms and 400 ms; a
  // max_retry_wait of 300 ms would make the second pause 300 ms.
  base::Duration wait = options_.first_retry_wait;
  base::Error err;
  for (int attempt = 1;; ++attempt) {
    *resp = Response();
    err = Attempt(ctx, req, resp);
    // An error is retried unless the context has ended. An answer is retried only if retry_status
    // accepts it, and an empty retry_status turns that off.
    const bool again =
        err ? !ctx.IsDone() : options_.retry_status && options_.retry_status(resp->status);
    // When the last attempt got a retryable status, err is empty and resp holds that answer: a
    // third 503 reaches the caller as a response.
    if (!again || attempt >= options_.max_attempts) return err;
    {
      runtime::BlockingRegion region;
      if (ctx.WaitFor(wait)) return err;
    }
    wait = wait * 2;
    if (options_.max_retry_wait > base::Duration()) wait = std::min(wait, options_.max_retry_wait);
  }
}

base::Error Client::Attempt(const base::Context& ctx, const Request& req, Response* resp) const {
  GlobalInit();
  const std::string shown_url = RedactedURL(req.url);
  // Error returns below go through here, so they carry the operation and the redacted URL, not the
  // raw one.
  auto fail = [&](base::Error cause) {
    return base::Error::From<URLError>(ErrorOp(req.method), shown_url, std::move(cause));
  };
  for (const auto& [name, value] : req.headers) {
    // The value stays out of the text: it may be the secret.
    if (!ValidHeaderFieldValue(value)) {
      return fail(base::Errorf("net/http: invalid header field value for %q", name));
    }
  }
  if (auto err = ctx.Err()) return fail(err);

  // The pool outlives the handle even when this client goes first.
  const std::shared_ptr<ConnectionPool> pool = pool_;
  Easy e(pool.get());
  if (e.h == nullptr) return fail(base::New("cannot create a request"));
  CURL* h = e.h;
  curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
  // Keeps libcurl from using signals for its time-outs, which is unsafe in a process with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  if (!options_.proxy_from_environment) curl_easy_setopt(h, CURLOPT_PROXY, "");
  if (req.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    // libcurl does not copy the body, so req must stay unchanged until the transfer ends. The
    // explicit size lets the body contain zero bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  }
  for (const auto& [name, value] : req.headers) {
    e.headers = curl_slist_append(e.headers, (name + ": " + value).c_str());
  }
  if (req.basic_auth) {
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(h, CURLOPT_USERNAME, req.basic_auth->username.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, req.basic_auth->password.c_str());
  }
  // Must follow CURLOPT_URL, which it may replace, and precede CURLOPT_HTTPHEADER and
  // CURLOPT_CONNECT_TO, because it may add to both lists.
  SetTLS(e, options_.tls, req.url);
  // libcurl would otherwise wait for "100 Continue" before a body.
  e.headers = curl_slist_append(e.headers, "Expect:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, e.headers);
  {
    std::shared_lock lock(test_mu);
    if (test_transport) {
      // Comes after SetTLS so that the test authority replaces the one from the client's options.
      if (!test_transport->ca_file.empty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, test_transport->ca_file.c_str());
      }
      for (const auto& [from, to] : test_transport->connect_to) {
        e.connect_to = curl_slist_append(e.connect_to, (from + ":" + to).c_str());
      }
    }
  }
  if (e.connect_to) curl_easy_setopt(h, CURLOPT_CONNECT_TO, e.connect_to);

  // Here 0 stands for no limit, as it does in libcurl, so a positive time-out below a millisecond
  // is raised to 1.
  long timeout_ms =
      options_.timeout > base::Duration() ? std::max<long>(1, options_.timeout.Milliseconds()) : 0;
  bool client_bound = timeout_ms > 0;
  // The nearer bound wins, and client_bound remembers which it was for the error. With a 30 s
  // time-out, a deadline 5 s away gives 5000 ms and DeadlineExceeded, while one 40 s away leaves
  // 30000 ms and ClientTimeoutError. A deadline that has just passed gives 1 ms, since 0 would
  // lift the limit.
  if (auto deadline = ctx.Deadline()) {
    long left = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      *deadline - base::Context::Clock::now())
                                      .count());
    left = std::max<long>(1, left);
    if (timeout_ms == 0 || left < timeout_ms) {
      timeout_ms = left;
      client_bound = false;
    }
  }
  if (timeout_ms > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
  // libcurl bounds the connecting and TLS phases together; the progress
  // callback tells the two apart.
  const base::Duration connect_bound = options_.dial_timeout + options_.tls_handshake_timeout;
  // Skipped without a dial bound: connecting is then unlimited, and the sum would be the TLS bound
  // alone, cutting off a slow connect.
  if (options_.dial_timeout > base::Duration() && connect_bound > base::Duration()) {
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     std::max<long>(1, static_cast<long>(connect_bound.Milliseconds())));
  }
  if (options_.keep_alive > base::Duration()) {
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, Seconds(options_.keep_alive));
    curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, Seconds(options_.keep_alive));
  }
  if (pool) {
    // Each handle caches its own connections, so one per handle makes the count of pooled handles
    // bound the connections too.
    curl_easy_setopt(h, CURLOPT_MAXCONNECTS, 1L);
    if (options_.idle_conn_timeout > base::Duration()) {
      curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, Seconds(options_.idle_conn_timeout));
    }
  }
  TransferWatch watch{&ctx, &options_, h, &resp->headers};
  watch.https = base::ToLowerASCII(req.url.substr(0, 8)) == "https://";
  watch.upload = req.method == "GET" ? 0 : static_cast<curl_off_t>(req.body.size());
  // libcurl calls the progress function only when NOPROGRESS is off.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &watch);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CollectBody);
  // Writes straight into resp, so whatever arrived before a break is still there for
  // late_body_errors.
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &resp->body);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CollectHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &watch);

  CURLcode rc;
  {
    runtime::BlockingRegion region;
    rc = curl_easy_perform(h);
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &resp->status);
  if (rc == CURLE_OK) return base::Error();
  // Tested before the context and the time-outs, so with late_body_errors even a transfer cut off
  // by a limit counts as a response once its head is in.
  if (options_.late_body_errors && watch.head_done && resp->status > 0) {
    resp->body_error = base::ErrUnexpectedEOF;
    return base::Error();
  }
  resp->status = 0;
  // The context goes first, so a cancelled request reports the context's error and not the libcurl
  // code that the abort produced.
  if (auto err = ctx.Err()) return fail(err);
  if (rc == CURLE_OPERATION_TIMEDOUT && watch.hit == TransferWatch::Limit::kNone) {
    // libcurl's own bound of the connecting and TLS phases ended it,
    // unless the attempt's time-out came first.
    const TransferWatch::Limit phase = PhaseLimit(watch);
    const auto took = TransferWatch::Clock::now() - watch.start;
    // The elapsed time separates the causes: with bounds of 5 s for dialing and 10 s for TLS, a 3
    // s attempt time-out fires before either is used up, so hit stays kNone and the time-out is
    // reported below.
    if ((phase == TransferWatch::Limit::kDial && Over(took, options_.dial_timeout)) ||
        (phase == TransferWatch::Limit::kTLS && Over(took, connect_bound) &&
         options_.tls_handshake_timeout > base::Duration())) {
      watch.hit = phase;
    }
  }
  if (watch.hit != TransferWatch::Limit::kNone) {
    return fail(base::New(LimitText(watch.hit, req.url)));
  }
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    return fail(client_bound ? base::Error::From<ClientTimeoutError>() : base::DeadlineExceeded);
  }
  // Reads the failure's details from h, which stays valid because e is released only on return.
  return fail(options_.net_errors ? NetCause(h, rc) : base::New(curl_easy_strerror(rc)));
}

}  // namespace norq::httpclient
