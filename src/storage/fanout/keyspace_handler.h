// HandleKeySpaceOperation: one keyspace event from the control plane (or a
// synthetic one from the sync worker) turned into members of the backlog
// sets that the polling RPC functions return: the organisation backlog
// "<org>" and the group backlogs "<org>.<group>", each add followed by a
// one-hour life for the set. Malformed events are logged and dropped before
// anything is written.
//
// The sets are written through storage::BackedCacheManager; user-key
// resets also write key-migration sessions through session::UserSessions,
// and a removed certificate is dropped from storage::OrgDataCache.
//
// Thread-safety: keeps no state between events; runs on the keyspace
// listener's task and on the sync worker's task at the same time.
#pragma once

#include "temporal/model/queue.h"

namespace norq::storage::fanout {

void HandleKeySpaceOperation(const temporal::model::Message& msg);

}  // namespace norq::storage::fanout
