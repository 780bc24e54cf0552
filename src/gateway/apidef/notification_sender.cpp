/*
 * Posts a notification as JSON, with the shared secret in a header, to the URL held by a
 * NotificationsManager. SendRequest supplies a common client to SendNotification, which encodes
 * the body, checks the URL and sends through Post. After a transport error or a status other than
 * 200 it calls itself again with wait set and the count raised. Failures are logged, not returned,
 * and the caller is blocked throughout, waits included.
 */
#include "gateway/apidef/notification_sender.h"

#include <arpa/inet.h>

#include <string>
#include <thread>

#include "base/ascii.h"
#include "base/gofmt.h"
#include "encoding/json/encode.h"
#include "gateway/log/log.h"
#include "httpclient/client.h"
#include "httpclient/target.h"
#include "runtime/blocking_region.h"

namespace norq::gateway::apidef {

namespace {

bool LoopbackHost(std::string_view name) {
  const std::string host = base::ToLowerASCII(name);
  if (host == "localhost") return true;
  if (host == "[::1]") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  // Catches longer spellings of the same address, such as [0:0:0:0:0:0:0:1].
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    in6_addr v6{};
    std::string inner = host.substr(1, host.size() - 2);
    return inet_pton(AF_INET6, inner.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
  }
  return false;
}

// One attempt (the sender retries on its own schedule), and no proxy from
// the environment: the secret goes to the named host only.
httpclient::Options NotificationHTTPOptions(const NotificationClient& client) {
  httpclient::Options o;
  o.timeout = client.Timeout;
  o.dial_timeout = client.DialTimeout;
  o.tls_handshake_timeout = client.TLSHandshakeTimeout;
  o.max_attempts = 1;
  o.proxy_from_environment = false;
  return o;
}

// One POST; a transport or read failure is the returned error, and *status
// the response's status otherwise.
base::Error Post(const std::string& url, const std::string& body, const std::string& secret,
                 const NotificationClient& client, long* status) {
  const httpclient::Request req{"POST",
                                url,
                                {{"User-Agent", std::string(kNotificationUserAgent)},
                                 {"Content-Type", "application/json"},
                                 {std::string(kSharedSecretHeader), secret}},
                                body};
  httpclient::Response resp;
  if (auto err =
          httpclient::Client(NotificationHTTPOptions(client)).Do(base::Background(), req, &resp)) {
    // *status is left untouched on this path.
    return err;
  }
  *status = resp.status;
  return base::Error();
}

}  // namespace

const NotificationClient& initHttpNotificationClient() {
  // Built once, on first use, and shared by later calls.
  static const NotificationClient client;
  return client;
}

// The URL is read by the parser the transfer uses, so that the check and
// the request cannot disagree about the host.
base::Error CheckNotificationURL(std::string_view url) {
  httpclient::Target target;
  if (auto err = httpclient::ParseTarget(url, &target)) {
    // The text is left out: a malformed URL may still hold credentials.
    return base::Errorf("invalid notification URL: %s", err.Message());
  }
  if (target.scheme == "http") {
    if (!LoopbackHost(target.host)) {
      return base::Errorf(
          "refusing to send the shared secret over plain http to the non-loopback host %q; use "
          "https",
          target.host);
    }
  } else if (target.scheme != "https") {
    return base::Errorf("unsupported protocol scheme %q", target.scheme);
  }
  return base::Error();
}

// Starting from count 0 without a wait, failures lead to calls with counts 1, 2 and 3; the last
// only logs, so at most three requests are sent.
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
  // Encoding and URL errors are not retried, since the same input would fail again.
  if (auto err = encoding::json::Marshal(notification, &body)) {
    log::log().Error(std::string(kMsgNotificationMarshal) + err.Message());
    return;
  }
  if (auto err = CheckNotificationURL(m.OAuthKeyChangeURL)) {
    log::log().Error(std::string(kMsgNotificationRequest) + err.Message());
    return;
  }
  long status = 0;
  if (auto err = Post(m.OAuthKeyChangeURL, body, m.SharedSecret, client, &status)) {
    log::log().Error(std::string(kMsgNotificationFailed) + err.Message());
    SendNotification(m, true, count + 1, notification, client);
    return;
  }
  // Other success codes, such as 204, are also treated as failures and retried.
  if (status != 200) {
    log::log().Error(kMsgNotificationNon200);
    SendNotification(m, true, count + 1, notification, client);
  }
}

void NotificationsManager::SendRequest(bool wait, GoInt count, const Dynamic& notification) const {
  SendNotification(*this, wait, count, notification, initHttpNotificationClient());
}

}  // namespace norq::gateway::apidef
