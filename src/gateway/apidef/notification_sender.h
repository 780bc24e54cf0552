// The sender of OAuth key-change notifications (SendRequest of
// NotificationsManager, declared in auth.h) and the time limits of its HTTP
// client.
//
// The request carries the definition's shared secret to a URL taken from a
// stored definition, so the sender refuses to send it in the clear: plain
// "http://" is only allowed to a loopback host (127.0.0.0/8, ::1,
// "localhost"); any other URL must be "https://". Redirects are not
// followed and proxies from the environment are not used, so the secret
// goes nowhere but to the named host.
//
// Thread-safety: the notification client is immutable and shared; any
// number of threads may send at once. Sending blocks the calling thread,
// retries and their pauses included.
#pragma once

#include <string_view>

#include "base/duration.h"
#include "base/error.h"
#include "gateway/apidef/auth.h"
#include "reflect/dynamic.h"

namespace norq::gateway::apidef {

inline constexpr std::string_view kNotificationUserAgent = "Vorl-Gatewy-Notifications";
inline constexpr std::string_view kSharedSecretHeader = "X-Vorl-Shared-Secret";

inline constexpr std::string_view kMsgTooManyNotificationAttempts =
    "Too many notification attempts, aborting.";
inline constexpr std::string_view kMsgNotificationMarshal =
    "Error Marshaling the notification body:";
inline constexpr std::string_view kMsgNotificationRequest =
    "Cannot create a new notification request:";
inline constexpr std::string_view kMsgNotificationFailed =
    "Request failed, trying again in 10s. Error was: ";
inline constexpr std::string_view kMsgNotificationNon200 =
    "Request returned non-200 status, trying again in 10s.";

// The time limits of notification requests.
struct NotificationClient {
  base::Duration DialTimeout = 5 * base::kSecond;
  base::Duration TLSHandshakeTimeout = 5 * base::kSecond;
  // The whole request with its response.
  base::Duration Timeout = 10 * base::kSecond;
  // The pause before each retry.
  base::Duration RetryWait = 10 * base::kSecond;
};

// The process-wide notification client, made on first use.
const NotificationClient& initHttpNotificationClient();

// SendRequest of m with the given client, for callers (and tests) that need
// other time limits.
void SendNotification(const NotificationsManager& m, bool wait, GoInt count,
                      const Dynamic& notification, const NotificationClient& client);

// Nil when url may carry the shared secret: "https://" to any host, or
// "http://" to a loopback host.
base::Error CheckNotificationURL(std::string_view url);

}  // namespace norq::gateway::apidef
