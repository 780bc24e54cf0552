#include "gateway/apidef/notification_sender.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/gofmt.h"
#include "encoding/json/encode.h"
#include "gateway/log/log.h"
#include "runtime/blocking_region.h"

namespace norq::gateway::apidef {

namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t Collect(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

std::string UrlPart(CURLU* u, CURLUPart part) {
  char* s = nullptr;
  std::string out;
  if (curl_url_get(u, part, &s, 0) == CURLUE_OK && s != nullptr) out = s;
  curl_free(s);
  return out;
}

bool LoopbackHost(std::string host) {
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (host == "localhost") return true;
  if (host == "[::1]") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    in6_addr v6{};
    std::string inner = host.substr(1, host.size() - 2);
    return inet_pton(AF_INET6, inner.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
  }
  return false;
}

// Parses url the way the transfer will use it, so that the check and the
// request cannot disagree about the host.
base::Error ParseNotificationURL(std::string_view url, UrlHandle* out) {
  UrlHandle u(curl_url());
  if (u == nullptr) return base::New("cannot allocate a URL");
  std::string text(url);
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK) {
    // The text is left out: a malformed URL may still hold credentials.
    return base::Errorf("invalid notification URL: %s", curl_url_strerror(rc));
  }
  std::string scheme = UrlPart(u.get(), CURLUPART_SCHEME);
  if (scheme == "http") {
    std::string host = UrlPart(u.get(), CURLUPART_HOST);
    if (!LoopbackHost(host)) {
      return base::Errorf(
          "refusing to send the shared secret over plain http to the non-loopback host %q; use "
          "https",
          host);
    }
  } else if (scheme != "https") {
    return base::Errorf("unsupported protocol scheme %q", scheme);
  }
  *out = std::move(u);
  return base::Error();
}

// The URL as errors show it: a password in it is replaced by "***", as Go's
// HTTP client does, so that logs never carry it.
std::string RedactedURL(CURLU* url, const std::string& text) {
  char* password = nullptr;
  bool has_password = curl_url_get(url, CURLUPART_PASSWORD, &password, 0) == CURLUE_OK;
  curl_free(password);
  if (!has_password) return text;
  UrlHandle copy(curl_url_dup(url));
  if (copy == nullptr || curl_url_set(copy.get(), CURLUPART_PASSWORD, "***", 0) != CURLUE_OK) {
    return "<redacted>";
  }
  return UrlPart(copy.get(), CURLUPART_URL);
}

// Go's HTTP client refuses a header value holding a control byte other
// than a tab, so a stored secret with CR or LF in it can never add header
// lines of its own to the request.
bool ValidHeaderFieldValue(std::string_view v) {
  for (unsigned char c : v) {
    if ((c < ' ' && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

long Millis(base::Duration d) { return std::max<long>(1, static_cast<long>(d.Milliseconds())); }

// One POST; a transport or read failure is the returned error, and *status
// the response's status otherwise.
base::Error Post(CURLU* url, const std::string& text_url, const std::string& body,
                 const std::string& secret, const NotificationClient& client, long* status) {
  GlobalInit();
  struct Easy {
    CURL* h = curl_easy_init();
    curl_slist* headers = nullptr;
    ~Easy() {
      curl_slist_free_all(headers);
      curl_easy_cleanup(h);
    }
  } e;
  const std::string op = base::Sprintf("Post %q", RedactedURL(url, text_url));
  // The value stays out of the error: it is the secret.
  if (!ValidHeaderFieldValue(secret)) {
    return base::Errorf("%s: net/http: invalid header field value for %q", op,
                        std::string(kSharedSecretHeader));
  }
  if (e.h == nullptr) return base::Errorf("%s: cannot create a transfer", op);
  CURL* h = e.h;
  curl_easy_setopt(h, CURLOPT_CURLU, url);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // No proxy from the environment: the secret goes to the named host only.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  e.headers =
      curl_slist_append(e.headers, ("User-Agent: " + std::string(kNotificationUserAgent)).c_str());
  e.headers = curl_slist_append(e.headers, "Content-Type: application/json");
  e.headers =
      curl_slist_append(e.headers, (std::string(kSharedSecretHeader) + ": " + secret).c_str());
  // libcurl would otherwise wait for "100 Continue" before sending the body.
  e.headers = curl_slist_append(e.headers, "Expect:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, e.headers);
  // libcurl's connect phase covers both the dial and the TLS handshake.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                   Millis(client.DialTimeout + client.TLSHandshakeTimeout));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, Millis(client.Timeout));
  std::string response;
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &response);
  CURLcode rc;
  {
    runtime::BlockingRegion blocking;
    rc = curl_easy_perform(h);
  }
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    return base::Errorf(
        "%s: context deadline exceeded (Client.Timeout exceeded while awaiting "
        "headers)",
        op);
  }
  if (rc != CURLE_OK) return base::Errorf("%s: %s", op, curl_easy_strerror(rc));
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, status);
  return base::Error();
}

}  // namespace

const NotificationClient& initHttpNotificationClient() {
  static const NotificationClient client;
  return client;
}

base::Error CheckNotificationURL(std::string_view url) {
  UrlHandle u;
  return ParseNotificationURL(url, &u);
}

void SendNotification(const NotificationsManager& m, bool wait, GoInt count,
                      const Dynamic& notification, const NotificationClient& client) {
  if (m.OAuthKeyChangeURL.empty()) return;
  if (wait) {
    if (count > 2) {
      log::log().Error(kMsgTooManyNotificationAttempts);
      return;
    }
    runtime::BlockingRegion blocking;
    std::this_thread::sleep_for(client.RetryWait.Chrono());
  }
  std::string body;
  if (auto err = encoding::json::Marshal(notification, &body)) {
    log::log().Error(std::string(kMsgNotificationMarshal) + err.Message());
    return;
  }
  UrlHandle url;
  if (auto err = ParseNotificationURL(m.OAuthKeyChangeURL, &url)) {
    log::log().Error(std::string(kMsgNotificationRequest) + err.Message());
    return;
  }
  long status = 0;
  if (auto err = Post(url.get(), m.OAuthKeyChangeURL, body, m.SharedSecret, client, &status)) {
    log::log().Error(std::string(kMsgNotificationFailed) + err.Message());
    SendNotification(m, true, count + 1, notification, client);
    return;
  }
  if (status != 200) {
    log::log().Error(kMsgNotificationNon200);
    SendNotification(m, true, count + 1, notification, client);
  }
}

void NotificationsManager::SendRequest(bool wait, GoInt count, const Dynamic& notification) const {
  SendNotification(*this, wait, count, notification, initHttpNotificationClient());
}

}  // namespace norq::gateway::apidef
