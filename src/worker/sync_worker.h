// SyncWorker: replays an organisation's keys, certificates and OAuth
// clients into the backlog of a gateway group that has just logged in, as
// the synthetic create events that live events would have given it. The
// events go through the keyspace handler, so the members are exactly
// those of live events.
//
// A group login asks for a replay through Synchronize. The sync marker
// "syncworker-<group>-<org>" holds off further replays of that group while
// it lives. Replays run strictly one at a time, in queue order, on the
// worker's one orchestrator task; each waits warmupTime seconds first.
//
// Two guards keep logins cheap and the queue bounded: at most one replay
// per organisation and group is queued or running, and further requests
// for it (forced ones included) join it instead of queueing another scan
// of every key; and a login never waits for room in the queue: when
// nodeChan is full the request is dropped with a warning (no marker is
// written, so a later login asks again), and Dropped counts them. One
// organisation's replays may fill at most a tenth of the queue (at least
// one slot): beyond that its requests are dropped the same way, so an
// organisation that invents group ids never takes every slot and drops the
// others' replays.
//
// Thread-safety: Synchronize may run from any number of request tasks at
// once. The store must be safe for concurrent use and outlive the worker.
// Destroying the worker cancels its context and waits for the
// orchestrator (a pass in progress stops at its next check).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "base/channel.h"
#include "base/context.h"
#include "dispatcher/synchronizer.h"
#include "temporal/model/queue.h"

namespace norq::internal::storage::temporal {
class SynchronizerStorage;
}

namespace norq::worker {

using SynchronizerStorage = internal::storage::temporal::SynchronizerStorage;
// Where replayed events go: the keyspace handler, unless a test says
// otherwise.
using EventHandler = std::function<void(const temporal::model::Message&)>;

inline constexpr int64_t kDefaultNodeQueue = 10000;
inline constexpr int64_t kDefaultWarmupTime = 2;
inline constexpr int64_t kDefaultSyncKeyTTL = 180;
inline constexpr int64_t kMinSyncKeyTTL = 30;
inline constexpr int64_t kDefaultBatchSize = 1000;
// The part of the queue one organisation's waiting replays may fill.
inline constexpr size_t kOrgQueueShareDivisor = 10;

// One replay to do.
struct NodeData {
  std::string OrgID;
  std::string GroupID;
};

class SyncWorker final : public dispatcher::GroupSynchronizer {
 public:
  ~SyncWorker() override;
  SyncWorker(const SyncWorker&) = delete;
  SyncWorker& operator=(const SyncWorker&) = delete;

  // True when a replay was queued.
  bool Synchronize(const std::string& group_id, const std::string& org_id,
                   bool force_sync) override;

  bool Running() const { return running.load(); }
  int64_t WarmupTime() const { return warmupTime; }
  int64_t SyncKeyTTL() const { return syncKeyTTL; }
  size_t QueueCapacity() const { return nodeChan.Cap(); }
  // Requests dropped because the queue, or the organisation's share of it,
  // was full.
  uint64_t Dropped() const { return dropped.load(); }

 private:
  friend std::shared_ptr<SyncWorker> NewWorker(std::shared_ptr<SynchronizerStorage>,
                                               const base::Context&, EventHandler);
  struct SyncParams {
    int64_t maxBatchSize;
    int64_t timeBetweenBatches;  // seconds
  };

  SyncWorker(std::shared_ptr<SynchronizerStorage> store, const base::Context& parent,
             EventHandler handler);

  void orchestrateWorkers();
  void synchroniseKeysForOrg(const std::string& org_id, const std::string& group_id);
  void synchroniseCertsForOrg(const std::string& org_id, const std::string& group_id);
  void synchroniseOauthClientsForOrg(const std::string& org_id, const std::string& group_id);
  static SyncParams getSyncParams();

  // One synthetic event through the handler.
  void replay(const std::string& event, const std::string& org_id, const std::string& group_id,
              std::initializer_list<std::pair<const char*, std::string>> fields);
  // Waits seconds, or less when the worker's context ends.
  void pause(int64_t seconds) const;
  void finished(const NodeData& node);
  // Gives back the queue slot of a replay that was taken or never queued.
  void unqueued(const std::string& org_id);

  base::Context ctx;
  base::CancelFunc cancelFn;
  const std::shared_ptr<SynchronizerStorage> store;
  base::Channel<NodeData> nodeChan;
  base::Channel<bool> finishChan{1};
  int64_t warmupTime = kDefaultWarmupTime;
  int64_t syncKeyTTL = kDefaultSyncKeyTTL;
  std::atomic<bool> running{false};

  const EventHandler handler;
  std::atomic<uint64_t> dropped{0};
  std::mutex mu;
  std::set<std::pair<std::string, std::string>> inFlight;  // (org, group), guarded by mu
  std::map<std::string, size_t> queuedPerOrg;              // guarded by mu
  std::thread task;
};

// A worker over store with a context derived from ctx and its orchestrator
// started; handler receives the replayed events (the keyspace handler when
// empty).
std::shared_ptr<SyncWorker> NewWorker(std::shared_ptr<SynchronizerStorage> store,
                                      const base::Context& ctx, EventHandler handler = {});

}  // namespace norq::worker
