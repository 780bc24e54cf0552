// The two publish/subscribe listeners: StartKeyspaceProcessor hands every
// message of the keyspace channel to HandleKeySpaceOperation,
// StartPubSubLoop every message of the notification channel to
// HandleRedisReloadMsg, after making the reload queue. Each listener owns
// an unprefixed storage manager of its own; a subscription that breaks is
// re-established with back-off for ever, and messages published while no
// subscription is active are lost (publish/subscribe keeps nothing). The
// back-off grows only while subscriptions keep failing: one that lived
// kSubscriptionSettledAfter before it broke starts it afresh, so a
// process that met many short outages still resubscribes within seconds.
//
// Thread-safety: each function is the body of one long-running task and
// returns only when ctx ends (or when its first connect fails); messages of
// one channel are handled one at a time, in order, on that task.
#pragma once

#include "base/context.h"
#include "base/duration.h"

namespace norq::storage::fanout {

inline constexpr base::Duration kSubscriptionSettledAfter = base::kMinute;

// Replaces kSubscriptionSettledAfter (tests; before the listeners start).
void SetSubscriptionSettledAfterForTesting(base::Duration after);

void StartKeyspaceProcessor(const base::Context& ctx);
void StartPubSubLoop(const base::Context& ctx);

}  // namespace norq::storage::fanout
