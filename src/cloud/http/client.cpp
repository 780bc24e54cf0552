/*
 * Sends HTTP requests through libcurl, with a fresh handle for each attempt. Do runs the retry
 * loop around Attempt, which applies the client's options, then the process-wide test transport,
 * and runs the transfer. The context limits both: its deadline shortens the timeout, and its end
 * stops the transfer and the retries. A context can also carry the Client to use.
 */
#include "cloud/http/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "base/ascii.h"
#include "base/blocking_region.h"
#include "base/gofmt.h"

namespace norq::cloud::http {

namespace {

const base::ContextKey<Client> kClientKey;

// Guards test_transport: attempts read it under a shared lock, SetTestTransport replaces it under
// an exclusive one.
std::shared_mutex test_mu;
std::optional<TestTransport> test_transport;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl hands over the body in pieces; returning any count but the one received makes it abort
// the transfer.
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

size_t CollectHeader(char* data, size_t size, size_t n, void* user) {
  auto* headers = static_cast<Headers*>(user);
  std::string_view line(data, size * n);
  // A status line starts a new response (after "100 Continue" or an
  // interim answer): only the last response's headers count.
  if (line.substr(0, 5) == "HTTP/") {
    headers->clear();
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    // Names are stored in lower case because Response::Header compares them that way:
    // "Content-Type: text/html" becomes "content-type" and "text/html". The blank line that ends
    // the headers has no colon and is skipped.
    headers->emplace_back(base::ToLowerASCII(Trim(line.substr(0, colon))),
                          Trim(line.substr(colon + 1)));
  }
  return size * n;
}

// A nonzero result makes libcurl abort the transfer; Attempt then reports the context's own error.
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const base::Context*>(user)->IsDone() ? 1 : 0;
}

// Go's url.Error prints the method with only its first letter upper-case.
std::string GoMethod(const std::string& method) {
  std::string out = base::ToLowerASCII(method);
  // "GET" becomes "get" and then "Get". The arithmetic needs a letter in first place.
  if (!out.empty()) out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

// Owns the handle and its lists. libcurl keeps only pointers to the lists, so they must live until
// the transfer has ended; freeing a null one does nothing.
struct Easy {
  CURL* h = curl_easy_init();
  curl_slist* headers = nullptr;
  curl_slist* connect_to = nullptr;
  ~Easy() {
    curl_slist_free_all(headers);
    curl_slist_free_all(connect_to);
    curl_easy_cleanup(h);
  }
};

bool Unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

// Returns the first match when a header is repeated. An absent header and an empty one both give
// an empty string.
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

std::string PercentEncode(std::string_view s, bool keep_slash) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The bytes must be unsigned, or values from 0x80 up would give negative indexes into kHex. The
  // UTF-8 bytes C3 A9 become "%C3%A9".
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

std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    // Even an empty first pair leaves "=" in out, so this test finds each later pair.
    if (!out.empty()) out.push_back('&');
    out += PercentEncode(k) + "=" + PercentEncode(v);
  }
  return out;
}

// A retryable status is not an error: when attempts run out, the caller gets no error and must
// look at resp->status. A first wait of 100 ms with four attempts gives waits of 100, 200 and 400
// ms.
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
      // When the wait ends the loop, the caller gets the last attempt's error, or no error and the
      // retryable response still in resp.
      if (ctx.WaitFor(wait)) return err ? err : base::Error();
    }
    wait = wait * 2;
  }
}

base::Error Client::Attempt(const base::Context& ctx, const Request& req, Response* resp) const {
  GlobalInit();
  const std::string op = base::Sprintf("%s %q", GoMethod(req.method), req.url);
  if (auto err = ctx.Err()) return base::Errorf("%s: %w", op, err);

  Easy e;
  if (e.h == nullptr) return base::Errorf("%s: cannot create a request", op);
  CURL* h = e.h;
  curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
  // Keeps libcurl from using signals for its timeouts, which does not work well with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  if (req.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    // libcurl does not copy the body, so req must outlive the transfer. The explicit size lets the
    // body contain zero bytes.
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
    // libcurl copies these strings, so the lock can be released before the transfer. Coming after
    // the client's options, the test CA file replaces theirs.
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

  // libcurl reads 0 as no limit, so a positive timeout is kept at 1 ms or more. With a timeout of
  // 30 s and a deadline 10 s away, 10000 ms is set and client_bound turns false; on a tie the
  // client's timeout counts as the cause. Each attempt gets the full client timeout again.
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
  // The progress callback runs only when NOPROGRESS is off.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ctx);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CollectBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &resp->body);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CollectHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &resp->headers);

  CURLcode rc;
  {
    base::BlockingRegion region;
    rc = curl_easy_perform(h);
  }
  if (rc != CURLE_OK) {
    // Checked first, so that a transfer stopped by Progress shows the context's error and not
    // libcurl's text for an aborted callback.
    if (auto err = ctx.Err()) return base::Errorf("%s: %w", op, err);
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

}  // namespace norq::cloud::http
