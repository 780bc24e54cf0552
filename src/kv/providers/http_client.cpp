/*
 * Performs single HTTP requests with libcurl and words the failures like Go's net/http. Each call
 * to Do builds its own curl handle, so calls share only the one-time library setup and the
 * settings given at construction. While a transfer runs, curl calls back to collect the body and
 * to ask whether the context is done. An HTTP error status is not a failure here: callers have to
 * look at the status themselves.
 */
#include "kv/providers/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "base/gofmt.h"

namespace norq::kv::providers {

namespace {

// The library setup has to be finished before the first handle is made, and call_once makes
// threads that arrive together wait for it.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Runs once for each piece of the body that arrives. Returning a count other than the one received
// would make curl abort the transfer.
size_t Collect(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero result makes curl abort the transfer. This is how cancelling the context ends a
  // request that is already running.
  return static_cast<const base::Context*>(user)->IsDone() ? 1 : 0;
}

// Go's net/http spells methods in upper case but its url.Error prints
// them with the first letter only ("Get", "Put").
std::string GoMethod(const std::string& method) {
  // "DELETE" becomes "Delete". The first character is kept as given, and only ASCII capitals are
  // lowered.
  std::string out;
  for (size_t i = 0; i < method.size(); ++i) {
    char c = method[i];
    out.push_back(i == 0 ? c : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  }
  return out;
}

bool Unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

std::string Escape(std::string_view s, bool keep_slash) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The bytes have to be unsigned, since c >> 4 is used as an index. "a/b c" becomes "a/b%20c"
  // with keep_slash and "a%2Fb%20c" without. A percent sign is escaped as well, so text must not
  // pass through here twice.
  for (unsigned char c : s) {
    if (Unreserved(c) || (keep_slash && c == '/')) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

// Frees the handle and the header list on every return from Do. curl does not copy the header
// list, so it has to live until the transfer is over. A copy of this struct would free both twice.
struct EasyHandle {
  CURL* h = curl_easy_init();
  curl_slist* headers = nullptr;
  ~EasyHandle() {
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
  }
};

// Points *url at name instead of its host and gives the curl "connect to"
// entry that still sends the connection to the original host and port. The
// server name is only what the certificate is checked against (and SNI):
// *host_header keeps the Host header at the original authority, as Go's
// client sends it.
curl_slist* RedirectName(const std::string& name, std::string* url, std::string* host_header) {
  CURLU* u = curl_url();
  char* host = nullptr;
  char* port = nullptr;
  char* explicit_port = nullptr;
  char* rewritten = nullptr;
  curl_slist* out = nullptr;
  // Host and port are read before the host is overwritten. If a step fails, the result is null and
  // *url and *host_header stay as they were.
  if (curl_url_set(u, CURLUPART_URL, url->c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_HOST, name.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_URL, &rewritten, 0) == CURLUE_OK) {
    // Without the default-port flag this finds a port only if the URL spells one out, so the Host
    // header carries one only then.
    curl_url_get(u, CURLUPART_PORT, &explicit_port, 0);
    *url = rewritten;
    // For the name db.test and a URL with host node1 and port 8200, the entry is
    // db.test:8200:node1:8200 and the header "Host: node1:8200". For https without a port the
    // entry uses 443 and the header is just node1. The caller frees the list.
    std::string entry = name + ":" + port + ":" + host + ":" + port;
    out = curl_slist_append(nullptr, entry.c_str());
    *host_header = "Host: " + std::string(host);
    if (explicit_port != nullptr) *host_header += std::string(":") + explicit_port;
  }
  curl_free(host);
  curl_free(port);
  curl_free(explicit_port);
  curl_free(rewritten);
  curl_url_cleanup(u);
  return out;
}

}  // namespace

// Slashes stay as separators, so a slash that belongs inside one segment cannot be expressed
// through this function.
std::string EscapePath(std::string_view path) { return Escape(path, true); }
std::string EscapeQuery(std::string_view value) { return Escape(value, false); }

HttpClient::HttpClient(TLSOptions tls, base::Duration timeout)
    : tls_(std::move(tls)), timeout_(timeout) {}

base::Error HttpClient::Do(const base::Context& ctx, const HttpRequest& req,
                           HttpResponse* resp) const {
  GlobalInit();
  const std::string op = base::Sprintf("%s %q", GoMethod(req.method), req.url);
  // A context that is already done ends the call before anything is sent.
  if (auto err = ctx.Err()) return base::Errorf("%s: %w", op, err);

  EasyHandle e;
  if (e.h == nullptr) return base::Errorf("%s: cannot create a request", op);
  CURL* h = e.h;
  curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
  // Keeps curl from using signals for its time-outs, which would disturb a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // This sets only the word in the request line. Setting POSTFIELDS below makes curl send a body,
  // and this keeps the method as the caller named it.
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  if (req.method == "GET") curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  if (!req.body.empty() || req.method == "PUT" || req.method == "POST") {
    // curl keeps a pointer to the body and does not copy it. The explicit size lets a body with
    // zero bytes go out whole, and an empty PUT or POST still goes out with a length of 0.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  }
  for (const auto& [name, value] : req.headers) {
    e.headers = curl_slist_append(e.headers, (name + ": " + value).c_str());
  }
  if (req.basic_auth) {
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(h, CURLOPT_USERNAME, req.username.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, req.password.c_str());
  }

  if (!tls_.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, tls_.ca_file.c_str());
  if (!tls_.ca_path.empty()) curl_easy_setopt(h, CURLOPT_CAPATH, tls_.ca_path.c_str());
  if (!tls_.cert_file.empty()) curl_easy_setopt(h, CURLOPT_SSLCERT, tls_.cert_file.c_str());
  if (!tls_.key_file.empty()) curl_easy_setopt(h, CURLOPT_SSLKEY, tls_.key_file.c_str());
  if (tls_.insecure_skip_verify) {
    // The first option covers the certificate chain, the second the match of its name; both are
    // switched off together.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  // A server name other than the URL's host: the connection still goes to
  // the URL's host, and the certificate is checked against the name.
  std::string url = req.url;
  curl_slist* connect_to = nullptr;
  std::string host_header;
  if (!tls_.server_name.empty()) connect_to = RedirectName(tls_.server_name, &url, &host_header);
  // curl does not copy this list either, so the guard holds it until Do returns.
  struct ConnectToGuard {
    curl_slist* list;
    ~ConnectToGuard() { curl_slist_free_all(list); }
  } connect_to_guard{connect_to};
  if (connect_to != nullptr) {
    curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    e.headers = curl_slist_append(e.headers, host_header.c_str());
  }
  // libcurl would otherwise wait for "100 Continue" before sending a body.
  e.headers = curl_slist_append(e.headers, "Expect:");
  // Set only after the last append, because the first append to an empty list changes its head.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, e.headers);

  // curl takes 0 as no limit, so a timeout below one millisecond is raised to 1.
  long timeout_ms = timeout_ > base::Duration() ? std::max<long>(1, timeout_.Milliseconds()) : 0;
  bool client_bound = timeout_ms > 0;
  if (auto deadline = ctx.Deadline()) {
    long left = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      *deadline - base::Context::Clock::now())
                                      .count());
    // A deadline that has just passed gives zero or less, which must not turn into "no limit".
    left = std::max<long>(1, left);
    // The shorter bound wins, and client_bound remembers which one it was for the error text. With
    // a timeout of 30000 ms and 5000 ms left on the context, the limit is 5000 and client_bound is
    // false.
    if (timeout_ms == 0 || left < timeout_ms) {
      timeout_ms = left;
      client_bound = false;
    }
  }
  if (timeout_ms > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
  // Despite its name, this has to be 0 for curl to call Progress at all.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ctx);

  std::string body;
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);

  CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    // The context comes first, so that a cancelled request reports the context's error and not
    // curl's message about an aborted callback.
    if (auto err = ctx.Err()) return base::Errorf("%s: %w", op, err);
    if (rc == CURLE_OPERATION_TIMEDOUT) {
      // Either bound counts as a deadline, so that callers report a time-out.
      if (client_bound) {
        return base::Errorf("%s: %w (Client.Timeout exceeded while awaiting headers)", op,
                            base::DeadlineExceeded);
      }
      return base::Errorf("%s: %w", op, base::DeadlineExceeded);
    }
    return base::Errorf("%s: %s", op, curl_easy_strerror(rc));
  }
  // *resp is written only from here on, so a failed call leaves it untouched.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &resp->status);
  resp->body = std::move(body);
  return base::Error();
}

}  // namespace norq::kv::providers
