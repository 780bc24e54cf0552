/*
 * Runs two Redis pub/sub listeners, one for keyspace events and one for notifications, through a
 * shared reconnect loop. Each start function fills a Listener with its channel, handler and log
 * texts, connects a manager of its own, and stays in Listen until the context is done or the retry
 * gives up. A failed first connection is logged and ends the function without a retry.
 */
#include "storage/fanout/listeners.h"

#include <atomic>
#include <chrono>
#include <memory>

#include "base/ticker.h"
#include "internal/storage/temporal/storage_manager.h"
#include "logger/logger.h"
#include "retry/retry.h"
#include "storage/fanout/events.h"
#include "storage/fanout/keyspace_handler.h"
#include "storage/fanout/log.h"
#include "storage/fanout/notification_handler.h"
#include "storage/org_data_cache.h"

namespace norq::storage::fanout {
namespace {

using Manager = internal::storage::temporal::StorageManager;

// What tells the two listeners apart.
struct Listener {
  // Both start functions fill these fields by position, so adding or moving one means changing
  // both lists.
  const char* channel;
  Manager::MessageHandler handler;
  const char* connect_error;
  const char* subscribe_note;  // null: none
  const char* component;
  const char* retry_name;
  const char* reconnecting;
  const char* reconnected;
};

void Subscribe(const Listener& l) {
  if (l.subscribe_note) log.Info(l.subscribe_note);
}

// Shared by both listeners and read again at each failed resubscription. It is atomic so that it
// can be changed while they run.
std::atomic<int64_t> settled_after_ns{kSubscriptionSettledAfter.Nanoseconds()};

void Listen(const base::Context& ctx, Manager& manager, const Listener& l) {
  using Clock = std::chrono::steady_clock;
  const logger::Entry retry_log = log.WithField("component", l.component);
  while (!ctx.IsDone()) {
    Subscribe(l);
    base::Error err = manager.StartPubSubHandler(ctx, l.channel, l.handler);
    // Each pass is one outage: the back-off starts afresh.
    while (err) {
      log.WithError(err).Error(l.connect_error);
      // Cleared so that the inner loop ends unless the retry sets it again, which happens only
      // when a settled subscription breaks.
      err = {};
      base::Error gave_up = retry::RetryForever(
          ctx,
          [&]() -> base::Error {
            log.Warn(l.reconnecting);
            if (base::Error e = manager.Connect()) return e;
            Subscribe(l);
            const Clock::time_point began = Clock::now();
            // If the threshold were 10 seconds, a break after 3 would be returned and retried
            // within the same back-off. A break after 12 would be stored in err and end this retry
            // as a success, and the inner loop would then start a new one.
            if (base::Error e = manager.StartPubSubHandler(ctx, l.channel, l.handler)) {
              // A subscription that worked for a while ended an outage;
              // its break begins the next one, not a longer wait in this.
              if (Clock::now() - began < std::chrono::nanoseconds(settled_after_ns.load())) {
                return e;
              }
              err = e;
              return {};
            }
            log.Info(l.reconnected);
            return {};
          },
          retry_log, l.retry_name);
      // An error from the retry itself means it has stopped trying, so the listener ends too.
      if (gave_up) return;
    }
  }
}

// The listener's own manager, connected; null (logged) when that fails.
std::shared_ptr<Manager> Connected(const Listener& l) {
  std::shared_ptr<Manager> manager = internal::storage::temporal::NewStorageManager("", false);
  if (base::Error err = manager->Connect()) {
    log.WithError(err).Error(l.connect_error);
    return nullptr;
  }
  return manager;
}

}  // namespace

void SetSubscriptionSettledAfterForTesting(base::Duration after) {
  settled_after_ns = after.Nanoseconds();
}

void StartKeyspaceProcessor(const base::Context& ctx) {
  log.Info("Keyspace listener starting...");
  const Listener l{kKeySpaceChannel,
                   HandleKeySpaceOperation,
                   "Error connecting StartKeyspaceProcessor store",
                   "--> Starting Keyspace pub/sub",
                   "keyspace",
                   "keyspace-reconnect",
                   "Reconnecting to Redis for keyspace",
                   "Successfully reconnected keyspace handler"};
  std::shared_ptr<Manager> manager = Connected(l);
  if (!manager) return;
  Listen(ctx, *manager, l);
}

void StartPubSubLoop(const base::Context& ctx) {
  const Listener l{kNotificationsChannel,
                   HandleRedisReloadMsg,
                   "Error connecting StartPubSubLoop store",
                   nullptr,
                   "pubsub",
                   "pubsub-reconnect",
                   "Reconnecting to Redis for pub/sub",
                   "Successfully reconnected pub/sub handler"};
  std::shared_ptr<Manager> manager = Connected(l);
  if (!manager) return;
  base::Ticker ticker(base::kSecond);
  // The queue is set before Listen starts, so it is in place when the first notification arrives.
  SetReloadQueue(reload::NewQueue(ctx, ticker.C(), DoReload));
  Listen(ctx, *manager, l);
}

}  // namespace norq::storage::fanout
