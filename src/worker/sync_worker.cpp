/*
 * Takes replay requests from login tasks and works them off on a single thread. A request passes
 * the marker in the store, then the inFlight set and the organisation's share under mu, and last
 * the bounded channel. The orchestrator thread receives it, frees its share, warms up and runs the
 * three passes, whose events reach the handler through replay. The entry in inFlight outlives the
 * queue slot: it is removed only after the last pass, so requests made during a replay still join
 * it.
 */
#include "worker/sync_worker.h"

#include <algorithm>

#include "base/duration.h"
#include "config/snapshot.h"
#include "encoding/json/encode.h"
#include "internal/storage/temporal/key_error.h"
#include "internal/storage/temporal/synchronizer_storage.h"
#include "models/message_adapter.h"
#include "reflect/dynamic.h"
#include "storage/fanout/events.h"
#include "storage/fanout/keyspace_handler.h"
#include "worker/log.h"

namespace norq::worker {
namespace {

size_t QueueSize(int64_t max_workers) {
  // A negative size cannot size a channel: treated like 0.
  return static_cast<size_t>(max_workers > 0 ? max_workers : kDefaultNodeQueue);
}

std::string MarkerKey(const std::string& group_id, const std::string& org_id) {
  return "syncworker-" + group_id + "-" + org_id;
}

}  // namespace

std::shared_ptr<SyncWorker> NewWorker(std::shared_ptr<SynchronizerStorage> store,
                                      const base::Context& ctx, EventHandler handler) {
  if (!handler) handler = storage::fanout::HandleKeySpaceOperation;
  std::shared_ptr<SyncWorker> w(new SyncWorker(std::move(store), ctx, std::move(handler)));
  // Set before the thread starts, because the orchestrator clears it on exit and a later store
  // here could overwrite that.
  w->running = true;
  w->task = std::thread([raw = w.get()] { raw->orchestrateWorkers(); });
  log.Info("Sync worker created!");
  return w;
}

SyncWorker::SyncWorker(std::shared_ptr<SynchronizerStorage> s, const base::Context& parent,
                       EventHandler h)
    : store(std::move(s)),
      nodeChan(QueueSize(config::GetConfig().SyncWorker.MaxWorkers)),
      handler(std::move(h)) {
  std::tie(ctx, cancelFn) = base::WithCancel(parent);
  const config::SyncWorkerConfig cfg = config::GetConfig().SyncWorker;
  // Zero keeps the default. A negative warm-up is kept, and pause then does not wait at all.
  if (cfg.WarmupTime != 0) warmupTime = cfg.WarmupTime;
  if (cfg.GroupKeyTTL != 0) syncKeyTTL = cfg.GroupKeyTTL;
  // A configured TTL of 10 becomes 30, and so does a negative one.
  if (syncKeyTTL < kMinSyncKeyTTL) {
    log.Warn("group_key_ttl should be at least 30s. Setting it to 30s.");
    syncKeyTTL = kMinSyncKeyTTL;
  }
}

SyncWorker::~SyncWorker() {
  cancelFn();
  // Without a started thread nothing would ever send on finishChan, and the receive would block.
  if (task.joinable()) {
    finishChan.Receive();
    task.join();
  }
}

bool SyncWorker::Synchronize(const std::string& group_id, const std::string& org_id,
                             bool force_sync) {
  const std::string marker = MarkerKey(group_id, org_id);
  std::string value;
  base::Error err = store->GetKey(marker, &value);
  if (!force_sync) {
    // "Not found" is the one error that lets an unforced request go on; on any other store failure
    // the request is refused. A forced request ignores what the marker read returned.
    if (err && err.Message() != internal::storage::temporal::kKeyNotFoundText) return false;
    if (!err) {
      if (value.empty()) return false;
      if (base::Error e = store->SetExp(marker, syncKeyTTL)) {
        log.WithError(e).Errorf("error updating synchronizer group TTL for %v group", group_id);
      }
      return false;
    }
  }
  {
    std::lock_guard lock(mu);
    // Check and insertion are one step under mu, so of several simultaneous requests for the same
    // pair exactly one goes on.
    if (!inFlight.emplace(org_id, group_id).second) {
      // The replay already queued or running covers this request.
      store->SetKey(marker, group_id, syncKeyTTL);
      log.Debugf("Sync for orgID:%v groupID: %v already in flight, request joined it", org_id,
                 group_id);
      return false;
    }
    // A capacity of 30 gives each organisation 3 slots; a capacity of 3 would give 0, hence the
    // minimum of 1.
    const size_t share = std::max<size_t>(1, nodeChan.Cap() / kOrgQueueShareDivisor);
    size_t& queued = queuedPerOrg[org_id];
    if (queued >= share) {
      inFlight.erase({org_id, group_id});
      const uint64_t n = ++dropped;
      log.Warnf(
          "Sync worker queue share of orgID:%v full (%d waiting), dropped sync for groupID: %v "
          "(%d dropped)",
          org_id, queued, group_id, n);
      return false;
    }
    // Counted before the send: the orchestrator may receive the node at once, and its unqueued
    // call must find the count already raised.
    ++queued;
  }
  if (!nodeChan.TrySend(NodeData{org_id, group_id})) {
    {
      std::lock_guard lock(mu);
      inFlight.erase({org_id, group_id});
    }
    // Called after the block above has released mu, since unqueued locks it again and std::mutex
    // is not recursive.
    unqueued(org_id);
    const uint64_t n = ++dropped;
    log.Warnf(
        "Sync worker queue full (%d waiting), dropped sync for orgID:%v groupID: %v (%d dropped)",
        nodeChan.Cap(), org_id, group_id, n);
    return false;
  }
  // Written only once the node is queued, so a dropped request leaves no marker to block the next
  // login.
  store->SetKey(marker, group_id, syncKeyTTL);
  log.Debugf("Dispatcher register sync worker for orgID:%v groupID: %v", org_id, group_id);
  return true;
}

void SyncWorker::orchestrateWorkers() {
  log.Info("Sync worker orchestrator init");
  while (std::optional<NodeData> node = nodeChan.Receive(ctx)) {
    // The slot is given back on receipt, so the share limits waiting replays and not the running
    // one.
    unqueued(node->OrgID);
    log.Info("Sync worker orchestrator warming up");
    pause(warmupTime);
    synchroniseKeysForOrg(node->OrgID, node->GroupID);
    synchroniseCertsForOrg(node->OrgID, node->GroupID);
    synchroniseOauthClientsForOrg(node->OrgID, node->GroupID);
    // Also reached when passes ended early, so a failed replay does not block later requests for
    // its pair.
    finished(*node);
  }
  running = false;
  log.Info("Sync worker orchestrator finished");
  // finishChan holds one value, so this succeeds even if the destructor is not yet receiving.
  finishChan.TrySend(true);
}

void SyncWorker::finished(const NodeData& node) {
  std::lock_guard lock(mu);
  inFlight.erase({node.OrgID, node.GroupID});
}

void SyncWorker::unqueued(const std::string& org_id) {
  std::lock_guard lock(mu);
  auto it = queuedPerOrg.find(org_id);
  // Erasing at zero keeps the map limited to organisations with waiting replays, however many have
  // ever logged in.
  if (it != queuedPerOrg.end() && --it->second == 0) queuedPerOrg.erase(it);
}

void SyncWorker::pause(int64_t seconds) const {
  if (seconds > 0) ctx.WaitFor(base::kSecond * seconds);
}

void SyncWorker::replay(const std::string& event, const std::string& org_id,
                        const std::string& group_id,
                        std::initializer_list<std::pair<const char*, std::string>> fields) {
  reflect::Dynamic::Object data;
  data["Org"] = reflect::Dynamic::Of(org_id);
  data["Group"] = reflect::Dynamic::Of(group_id);
  for (const auto& [name, value] : fields) data[name] = reflect::Dynamic::Of(value);
  storage::fanout::WebhookMeta meta{event, reflect::Dynamic::Of(std::move(data))};
  std::string body;
  if (base::Error err = encoding::json::Marshal(meta, &body)) {
    log.WithError(err).Error("error encoding sync event");
    // Only this event is lost; the calling pass goes on with the next.
    return;
  }
  // Runs on the orchestrator thread, so a slow handler delays the rest of the replay and those
  // queued behind it.
  handler(models::MessageAdapter(std::move(body)));
}

}  // namespace norq::worker
