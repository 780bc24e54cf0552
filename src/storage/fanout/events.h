// The control plane's publish/subscribe bodies and the names they travel
// under: the two channels, the keyspace event record WebhookMeta, the
// notification record Notification with its command words, and the
// payloads carried inside them.
//
// Thread-safety: plain values and constants.
#pragma once

#include <cstdint>
#include <string>

#include "reflect/describe.h"
#include "reflect/dynamic.h"

namespace norq::storage::fanout {

inline constexpr char kKeySpaceChannel[] = "vorl.cluster.keyspace.ops";
inline constexpr char kNotificationsChannel[] = "vorl.cluster.notifications";

// A backlog lives this many seconds after its last add.
inline constexpr int64_t ONE_HOUR_EXP = 3600;

// A keyspace event: its kind and its data (every kind handled needs an
// object).
struct WebhookMeta {
  std::string Event;
  reflect::Dynamic Data;
};
NORQ_RECORD(WebhookMeta, "storage", (Event, R"(json:"event")"), (Data, R"(json:"data")"));
NORQ_RECORD_EXTERN(WebhookMeta)

using NotificationCommand = std::string;

inline constexpr char NoticeApiUpdated[] = "ApiUpdated";
inline constexpr char NoticeApiRemoved[] = "ApiRemoved";
inline constexpr char NoticeApiAdded[] = "ApiAdded";
inline constexpr char NoticePolicyChanged[] = "PolicyChanged";
inline constexpr char NoticeDeleteAPICache[] = "DeleteAPICache";
inline constexpr char NoticeInvalidateJWKSCacheForAPI[] = "InvalidateJWKSCacheForAPI";
inline constexpr char NoticeUserKeyReset[] = "UserKeyReset";
inline constexpr char NoticeClientIdPChanged[] = "ClientIdPChanged";

struct Notification {
  NotificationCommand Command;
  std::string Payload;
};
NORQ_RECORD(Notification, "storage", (Command, R"(json:"command")"),
            (Payload, R"(json:"payload")"));
NORQ_RECORD_EXTERN(Notification)

struct UserKeyResetData {
  std::string OrgID;
  std::string OldKey;
  std::string NewKey;
};
NORQ_RECORD(UserKeyResetData, "storage", (OrgID, R"(json:"Org")"), (OldKey, R"(json:"OldKey")"),
            (NewKey, R"(json:"NewKey")"));
NORQ_RECORD_EXTERN(UserKeyResetData)

struct clientIdPChangedPayload {
  std::string OrgID;
  std::string ClientIdPID;
};
NORQ_RECORD(clientIdPChangedPayload, "storage", (OrgID, R"(json:"org_id")"),
            (ClientIdPID, R"(json:"client_idp_id")"));
NORQ_RECORD_EXTERN(clientIdPChangedPayload)

}  // namespace norq::storage::fanout
