// The two publish/subscribe listeners: StartKeyspaceProcessor hands every
// message of the keyspace channel to HandleKeySpaceOperation,
// StartPubSubLoop every message of the notification channel to
// HandleRedisReloadMsg, after making the reload queue. Each listener owns
// an unprefixed storage manager of its own; a subscription that breaks is
// re-established with back-off for ever, and messages published while no
// subscription is active are lost (publish/subscribe keeps nothing).
//
// Thread-safety: each function is the body of one long-running task and
// returns only when ctx ends (or when its first connect fails); messages of
// one channel are handled one at a time, in order, on that task.
#pragma once

#include "base/context.h"

namespace norq::storage::fanout {

void StartKeyspaceProcessor(const base::Context& ctx);
void StartPubSubLoop(const base::Context& ctx);

}  // namespace norq::storage::fanout
