// HandleRedisReloadMsg: one control-plane notification. API and policy
// changes put the organisation on the reload queue ReloadQueue; cache
// invalidations become notices in every group backlog of the API's
// organisation; an identity-provider change moves the organisation's
// identity-provider generation (dropping its cached providers) and tells
// each group's IdP reload backlog.
//
// ReloadQueue is made by the notification listener when it has connected
// (StartPubSubLoop); until then notifications that need it are logged and
// dropped.
//
// Thread-safety: the handlers keep no state between messages and may run
// from any task; ReloadQueue is published under a lock of its own and guards itself.
#pragma once

#include <memory>
#include <string>

#include "reload/queue.h"
#include "temporal/model/queue.h"

namespace norq::storage::fanout {

// The process-wide reload queue (null until the notification listener made
// it).
std::shared_ptr<reload::Queue> ReloadQueue();
void SetReloadQueue(std::shared_ptr<reload::Queue> queue);

void HandleRedisReloadMsg(const temporal::model::Message& msg);

void setCacheDeletionEventForClusters(const std::string& api_id, const std::string& org_id);
void setInvalidateJWKSCacheForAPIEventForClusters(const std::string& api_id,
                                                  const std::string& org_id);
void handleClientIdPChanged(const std::string& org_id, const std::string& client_idp_id);

}  // namespace norq::storage::fanout
