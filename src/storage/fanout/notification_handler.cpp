/*
 * Turns one message of the notification channel into a queue entry, a cache invalidation or
 * backlog notices. HandleRedisReloadMsg decodes the message and chooses a branch by its command,
 * and the command decides what the payload is: an API's id, an organisation's id, or a further
 * JSON document. An API's id first goes through OrgOf, since queue and backlogs work by
 * organisation. A failure on the way is logged and ends that message; nothing here tries it again.
 * The queue pointer is the one piece of state kept here, shared through ReloadQueue and
 * SetReloadQueue.
 */
#include "storage/fanout/notification_handler.h"

#include <mutex>
#include <vector>

#include "base/gofmt.h"
#include "encoding/json/decode.h"
#include "internal/storage/temporal/storage_manager.h"
#include "storage/fanout/events.h"
#include "storage/fanout/log.h"
#include "storage/org_data_cache.h"
#include "storage/storage.h"

namespace norq::storage::fanout {
namespace {

// Covers the pointer alone; Push runs after the lock is released.
std::mutex reload_queue_mu;
std::shared_ptr<reload::Queue> reload_queue;  // guarded by reload_queue_mu

constexpr char kUngroupedIdPReload[] = "ungrouped";

void Reload(const std::string& org_id) {
  if (org_id.empty()) return;
  // The copied pointer keeps the queue alive through the Push, even if SetReloadQueue replaces it
  // meanwhile.
  std::shared_ptr<reload::Queue> queue = ReloadQueue();
  if (!queue) {
    log.Warn("Reload queue not ready, dropping reload of org: " + org_id);
    return;
  }
  queue->Push(org_id);
}

// The API's organisation; false (with the warning) when the lookup fails.
bool OrgOf(const std::string& api_id, std::string* org_id) {
  if (base::Error err = Db->GetOrgForAPI(api_id, org_id)) {
    log.Warn("Could not extract organization: " + err.Message());
    return false;
  }
  return true;
}

// The members of "groups-<org>" are themselves names of backlog sets, and each gets the same
// entry, such as "a1:" followed by the word for API a1. An organisation with no groups listed gets
// no notice.
void NoticeToGroups(const std::string& api_id, const std::string& org_id, const char* word) {
  const std::string member = api_id + ":" + word;
  for (const std::string& set : BackedCacheManager->GetUniquetSetMembers("groups-" + org_id)) {
    BackedCacheManager->AddToUniqueSet(set, member, ONE_HOUR_EXP);
    log.Info("---- Key added to group (" + set + ") backlog: " + member);
  }
}

}  // namespace

std::shared_ptr<reload::Queue> ReloadQueue() {
  std::lock_guard lock(reload_queue_mu);
  return reload_queue;
}

void SetReloadQueue(std::shared_ptr<reload::Queue> queue) {
  std::lock_guard lock(reload_queue_mu);
  reload_queue = std::move(queue);
}

void setCacheDeletionEventForClusters(const std::string& api_id, const std::string& org_id) {
  NoticeToGroups(api_id, org_id, NoticeDeleteAPICache);
}

void setInvalidateJWKSCacheForAPIEventForClusters(const std::string& api_id,
                                                  const std::string& org_id) {
  NoticeToGroups(api_id, org_id, NoticeInvalidateJWKSCacheForAPI);
}

// The cache goes first, so whoever acts on a backlog entry does not find the providers cached here
// before the change. The "ungrouped" backlog is written even when the organisation lists no
// groups.
void handleClientIdPChanged(const std::string& org_id, const std::string& client_idp_id) {
  log.Info(base::Sprintf("Client IdP change for org %s idp %s - invalidating cache", org_id,
                         client_idp_id));
  // The generation, not only the entry: a load that was under way keeps
  // its old providers out of the cache.
  InvalidateOrgClientIdPCache(org_id);
  BackedCacheManager->AddToUniqueSet("aaa-idp-reload." + org_id + "." + kUngroupedIdPReload,
                                     client_idp_id, ONE_HOUR_EXP);
  for (const std::string& set :
       BackedCacheManager->GetUniquetSetMembers("aaa-idp-reload-groups-" + org_id)) {
    BackedCacheManager->AddToUniqueSet(set, client_idp_id, ONE_HOUR_EXP);
    log.Info("---- IdP reload added to group (" + set + ") backlog: " + client_idp_id);
  }
}

// A command that matches no branch is ignored without a log line.
void HandleRedisReloadMsg(const temporal::model::Message& msg) {
  std::string payload;
  if (base::Error err = msg.Payload(&payload)) {
    log.Error("Error getting payload: " + err.Message());
    return;
  }
  Notification notice;
  if (base::Error err = encoding::json::Unmarshal(payload, &notice)) {
    log.Error("Unmarshalling message body failed, malformed: " + err.Message());
    return;
  }
  const std::string& command = notice.Command;
  std::string org_id;
  if (command == NoticeApiAdded || command == NoticeApiUpdated) {
    if (OrgOf(notice.Payload, &org_id)) Reload(org_id);
  } else if (command == NoticeApiRemoved || command == NoticePolicyChanged) {
    // For these two commands the payload already is the organisation's id, so no lookup takes
    // place.
    Reload(notice.Payload);
  } else if (command == NoticeDeleteAPICache) {
    if (OrgOf(notice.Payload, &org_id)) setCacheDeletionEventForClusters(notice.Payload, org_id);
  } else if (command == NoticeInvalidateJWKSCacheForAPI) {
    if (OrgOf(notice.Payload, &org_id)) {
      setInvalidateJWKSCacheForAPIEventForClusters(notice.Payload, org_id);
    }
  } else if (command == NoticeClientIdPChanged) {
    // The payload is JSON inside a JSON string, hence the second decoding.
    clientIdPChangedPayload change;
    if (base::Error err = encoding::json::Unmarshal(notice.Payload, &change)) {
      log.Warn("Could not parse NoticeClientIdPChanged payload: " + err.Message());
    } else if (change.OrgID.empty()) {
      log.Warn("NoticeClientIdPChanged payload missing org_id");
    } else {
      handleClientIdPChanged(change.OrgID, change.ClientIdPID);
    }
  }
}

}  // namespace norq::storage::fanout
