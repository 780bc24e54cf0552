#include "httpclient/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "base/ascii.h"
#include "base/blocking_region.h"
#include "base/gofmt.h"
#include "httpclient/connection_pool.h"
#include "neturl/url.h"

namespace norq::httpclient {

namespace {

const base::ContextKey<Client> kClientKey;

std::shared_mutex test_mu;
std::optional<TestTransport> test_transport;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t CollectBody(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// What an attempt's callbacks watch: the context, the phase bounds of the
// options and the progress of the transfer.
struct Watch {
  enum class Limit { kNone, kDial, kTLS, kHeader };
  using Clock = std::chrono::steady_clock;

  const base::Context* ctx;
  const Options* options;
  CURL* h;
  Headers* headers;
  bool https = false;
  curl_off_t upload = 0;  // the request body's size
  Clock::time_point start = Clock::now();
  Clock::time_point connected{};  // when TCP was seen connected (TLS)
  Clock::time_point written{};    // when the request was seen written
  bool header_seen = false;
  Limit hit = Limit::kNone;
};

bool Over(Watch::Clock::duration d, base::Duration bound) {
  return bound > base::Duration() && d > std::chrono::nanoseconds(bound.Nanoseconds());
}

// The phase an attempt is in, by what libcurl knows of it: not yet
// connected, connected without TLS, or past both (none). libcurl records
// the connect time of a TLS connection only once TLS is up, but names the
// peer's port as soon as TCP is.
Watch::Limit PhaseLimit(const Watch& w) {
  curl_off_t connect = 0, app = 0, pre = 0;
  long port = 0;
  curl_easy_getinfo(w.h, CURLINFO_CONNECT_TIME_T, &connect);
  curl_easy_getinfo(w.h, CURLINFO_APPCONNECT_TIME_T, &app);
  curl_easy_getinfo(w.h, CURLINFO_PRETRANSFER_TIME_T, &pre);
  curl_easy_getinfo(w.h, CURLINFO_PRIMARY_PORT, &port);
  if (pre > 0) return Watch::Limit::kNone;
  if (connect == 0 && port == 0) return Watch::Limit::kDial;
  if (w.https && app == 0) return Watch::Limit::kTLS;
  return Watch::Limit::kNone;
}

size_t CollectHeader(char* data, size_t size, size_t n, void* user) {
  auto* watch = static_cast<Watch*>(user);
  watch->header_seen = true;
  Headers* headers = watch->headers;
  std::string_view line(data, size * n);
  // A status line starts a new response (after "100 Continue" or an
  // interim answer): only the last response's headers count.
  if (line.substr(0, 5) == "HTTP/") {
    headers->clear();
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    headers->emplace_back(base::ToLowerASCII(Trim(line.substr(0, colon))),
                          Trim(line.substr(colon + 1)));
  }
  return size * n;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  auto* w = static_cast<Watch*>(user);
  if (w->ctx->IsDone()) return 1;
  const Options& o = *w->options;
  const Watch::Clock::time_point now = Watch::Clock::now();
  curl_off_t pre = 0;
  curl_easy_getinfo(w->h, CURLINFO_PRETRANSFER_TIME_T, &pre);
  if (pre == 0) {
    // Still connecting; a reused connection skips this phase.
    const Watch::Limit phase = PhaseLimit(*w);
    if (phase == Watch::Limit::kTLS && w->connected == Watch::Clock::time_point{}) {
      w->connected = now;
    }
    if ((phase == Watch::Limit::kDial && Over(now - w->start, o.dial_timeout)) ||
        (phase == Watch::Limit::kTLS && Over(now - w->connected, o.tls_handshake_timeout))) {
      w->hit = phase;
      return 1;
    }
    return 0;
  }
  if (w->header_seen || ulnow < w->upload) return 0;
  if (w->written == Watch::Clock::time_point{}) w->written = now;
  if (Over(now - w->written, o.response_header_timeout)) {
    w->hit = Watch::Limit::kHeader;
    return 1;
  }
  return 0;
}

// The text of a phase bound that ended an attempt.
std::string LimitText(Watch::Limit limit, const std::string& url) {
  switch (limit) {
    case Watch::Limit::kDial: {
      neturl::URL u;
      std::string host = neturl::ParseURL(url, &u) ? url : u.Host;
      if (host.find(':') == std::string::npos || host.back() == ']') {
        host += u.Scheme == "https" ? ":443" : ":80";
      }
      return "dial tcp " + host + ": i/o timeout";
    }
    case Watch::Limit::kTLS:
      return "net/http: TLS handshake timeout";
    case Watch::Limit::kHeader:
      return "net/http: timeout awaiting response headers";
    case Watch::Limit::kNone:
      break;
  }
  return "";
}

// Go's url.Error prints the method with only its first letter upper-case.
std::string GoMethod(const std::string& method) {
  std::string out = base::ToLowerASCII(method);
  if (!out.empty()) out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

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
};

long Seconds(base::Duration d) {
  return std::max<long>(1, static_cast<long>((d.Nanoseconds() + 999999999) / 1000000000));
}

}  // namespace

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

Client::Client(Options options) : options_(options) {
  if (options_.max_attempts < 1) options_.max_attempts = 1;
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
  base::Duration wait = options_.first_retry_wait;
  base::Error err;
  for (int attempt = 1;; ++attempt) {
    *resp = Response();
    err = Attempt(ctx, req, resp);
    const bool again = err ? !ctx.IsDone() : RetryableStatus(resp->status);
    if (!again || attempt >= options_.max_attempts) return err;
    {
      base::BlockingRegion region;
      if (ctx.WaitFor(wait)) return err ? err : base::Error();
    }
    wait = wait * 2;
  }
}

base::Error Client::Attempt(const base::Context& ctx, const Request& req, Response* resp) const {
  GlobalInit();
  const std::string op = base::Sprintf("%s %q", GoMethod(req.method), req.url);
  if (auto err = ctx.Err()) return base::Errorf("%s: %w", op, err);

  // The pool outlives the handle even when this client goes first.
  const std::shared_ptr<ConnectionPool> pool = pool_;
  Easy e(pool.get());
  if (e.h == nullptr) return base::Errorf("%s: cannot create a request", op);
  CURL* h = e.h;
  curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  if (req.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  }
  for (const auto& [name, value] : req.headers) {
    e.headers = curl_slist_append(e.headers, (name + ": " + value).c_str());
  }
  // libcurl would otherwise wait for "100 Continue" before a body, and add
  // a form content type the services would take literally.
  e.headers = curl_slist_append(e.headers, "Expect:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, e.headers);
  if (!options_.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options_.ca_file.c_str());
  if (!options_.cert_file.empty()) curl_easy_setopt(h, CURLOPT_SSLCERT, options_.cert_file.c_str());
  if (!options_.key_file.empty()) curl_easy_setopt(h, CURLOPT_SSLKEY, options_.key_file.c_str());
  if (options_.insecure_skip_verify) {
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  {
    std::shared_lock lock(test_mu);
    if (test_transport) {
      if (!test_transport->ca_file.empty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, test_transport->ca_file.c_str());
      }
      for (const auto& [from, to] : test_transport->connect_to) {
        e.connect_to = curl_slist_append(e.connect_to, (from + ":" + to).c_str());
      }
      if (e.connect_to) curl_easy_setopt(h, CURLOPT_CONNECT_TO, e.connect_to);
    }
  }

  long timeout_ms =
      options_.timeout > base::Duration() ? std::max<long>(1, options_.timeout.Milliseconds()) : 0;
  bool client_bound = timeout_ms > 0;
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
    curl_easy_setopt(h, CURLOPT_MAXCONNECTS, 1L);
    if (options_.idle_conn_timeout > base::Duration()) {
      curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, Seconds(options_.idle_conn_timeout));
    }
  }
  Watch watch{&ctx, &options_, h, &resp->headers};
  watch.https = base::ToLowerASCII(req.url.substr(0, 8)) == "https://";
  watch.upload = req.method == "GET" ? 0 : static_cast<curl_off_t>(req.body.size());
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &watch);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CollectBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &resp->body);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CollectHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &watch);

  CURLcode rc;
  {
    base::BlockingRegion region;
    rc = curl_easy_perform(h);
  }
  if (rc != CURLE_OK) {
    if (auto err = ctx.Err()) return base::Errorf("%s: %w", op, err);
    if (rc == CURLE_OPERATION_TIMEDOUT && watch.hit == Watch::Limit::kNone) {
      // libcurl's own bound of the connecting and TLS phases ended it,
      // unless the attempt's time-out came first.
      const Watch::Limit phase = PhaseLimit(watch);
      const auto took = Watch::Clock::now() - watch.start;
      if ((phase == Watch::Limit::kDial && Over(took, options_.dial_timeout)) ||
          (phase == Watch::Limit::kTLS && Over(took, connect_bound) &&
           options_.tls_handshake_timeout > base::Duration())) {
        watch.hit = phase;
      }
    }
    if (watch.hit != Watch::Limit::kNone) {
      return base::Errorf("%s: %s", op, LimitText(watch.hit, req.url));
    }
    if (rc == CURLE_OPERATION_TIMEDOUT) {
      if (client_bound) {
        return base::Errorf("%s: %w (Client.Timeout exceeded while awaiting headers)", op,
                            base::DeadlineExceeded);
      }
      return base::Errorf("%s: %w", op, base::DeadlineExceeded);
    }
    return base::Errorf("%s: %s", op, curl_easy_strerror(rc));
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &resp->status);
  return base::Error();
}

}  // namespace norq::httpclient
