/*
 * Keeps node records in a shared store and derives daily statistics from them. Register and
 * Unregister decode the JSON, check the owning organisation, change the store and queue a signal.
 * The thread running statsChecker takes one signal or tick at a time and recounts the whole
 * registry through EachNode, which also serves the listing. mu_ guards only the signal count and
 * the stop flag, not the store.
 */
#include "node/handler.h"

#include <chrono>

#include "base/context.h"
#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "internal/storage/temporal/key_error.h"
#include "logger/logger.h"
#include "logger/mask.h"
#include "reflect/map.h"
#include "reflect/slice.h"

namespace norq::node {

namespace {

logger::Logger& package_log = logger::GetLogger();

constexpr auto kStatsInterval = std::chrono::seconds(30);
// The storage manager's answer for an absent key: the node's record expired.
constexpr char kKeyNotFound[] = "Key not found";

std::string NodeKey(const models::NodeData& n) {
  return std::string(kNodeKeyPrefix) + n.GroupID + "_" + n.NodeID;
}

std::string NodeOrgKey(const models::NodeData& n) {
  return std::string(kNodeOrgPrefix) + n.GroupID + "_" + n.NodeID;
}

base::Error DecodeNode(std::string_view json, models::NodeData* out) {
  // The decoder's own error is replaced by a fixed text, which is what the caller of Register or
  // Unregister gets.
  if (encoding::json::Unmarshal(json, out)) return base::New(std::string(kUnmarshalNodeError));
  return {};
}

// Reads every node of the index, dropping the names whose record expired.
template <class F>
void EachNode(NodeStore& store, F&& visit) {
  const std::string index(kNodesIndex);
  for (const std::string& name : store.GetUniquetSetMembers(index)) {
    if (name.empty()) continue;
    std::string text;
    if (base::Error err = store.GetKey(name, &text)) {
      // Only an absent key removes the name from the index. After another error the name stays, so
      // a passing storage failure does not drop a live node.
      if (err.Message() == kKeyNotFound) {
        store.RemoveFromUniqueSet(index, name);
      } else {
        package_log.WithError(err).Error("getting node data");
      }
      continue;
    }
    models::NodeData node;
    if (base::Error err = encoding::json::Unmarshal(text, &node)) {
      package_log.WithError(err).Error("unmarshalling node data");
      continue;
    }
    visit(std::move(node));
  }
}

}  // namespace

std::shared_ptr<Handler> NewHandler(std::shared_ptr<NodeStore> store,
                                    std::shared_ptr<SystemStatsStore> stats) {
  std::shared_ptr<Handler> h(new Handler(std::move(store), std::move(stats)));
  // The thread gets a raw pointer: a shared_ptr would keep the handler alive, and the destructor
  // that ends the thread would never run. It starts only once the handler is fully constructed.
  h->task_ = std::thread([raw = h.get()] { raw->statsChecker(); });
  return h;
}

Handler::Handler(std::shared_ptr<NodeStore> s, std::shared_ptr<SystemStatsStore> stats)
    : store(std::move(s)), statsStore(std::move(stats)) {}

Handler::~Handler() {
  {
    // Set under the lock so that the task cannot miss it between testing its condition and going
    // to sleep.
    std::lock_guard lock(mu_);
    stopChan = true;
  }
  cv_.notify_all();
  // The task uses the stores and the mutex, so it must end before they are destroyed. A recount in
  // progress is finished first.
  if (task_.joinable()) task_.join();
}

void Handler::signalStats() {
  {
    std::lock_guard lock(mu_);
    // Dropping a signal here loses no change: the recounts already queued start later and read the
    // whole registry.
    if (statsChan >= kStatsSignals) return;
    ++statsChan;
  }
  cv_.notify_one();
}

base::Error Handler::checkOrg(const models::NodeData& node, const std::string& org_id) {
  std::string owner;
  if (base::Error err = store->GetKey(NodeOrgKey(node), &owner)) {
    // No recorded owner lets the write through; any other storage error refuses it.
    return internal::storage::temporal::IsKeyNotFoundError(err) ? base::Error() : err;
  }
  if (owner == org_id) return {};
  package_log.Warn("refused a write of the node " + NodeKey(node) + " of another organisation");
  return base::New(std::string(kNodeOfOtherOrg));
}

base::Error Handler::Register(std::string_view node_json, const std::string& org_id) {
  if (node_json.empty()) return {};
  // Checked before decoding, so oversized input is never parsed. Exactly 65536 bytes still pass.
  if (node_json.size() > kMaxNodeJSON) return base::New(std::string(kNodeTooLarge));
  models::NodeData node;
  if (base::Error err = DecodeNode(node_json, &node)) return err;
  if (base::Error err = checkOrg(node, org_id)) return err;
  const std::string key = NodeKey(node);
  // A negative TTL is stored as 0, and the same life goes to all three writes.
  const int64_t life = node.TTL > 0 ? node.TTL : 0;
  // The organisation first, so that no record is ever left without it.
  store->SetKey(NodeOrgKey(node), org_id, life);
  store->SetKey(key, std::string(node_json), life);
  store->AddToUniqueSet(std::string(kNodesIndex), key, life);
  signalStats();
  return {};
}

base::Error Handler::Unregister(std::string_view node_json, const std::string& org_id) {
  if (node_json.empty()) return {};
  models::NodeData node;
  if (base::Error err = DecodeNode(node_json, &node)) return err;
  if (base::Error err = checkOrg(node, org_id)) return err;
  const std::string key = NodeKey(node);
  // Comes before the delete, so a name whose record has already expired still leaves the index,
  // although the caller then gets kNodeNotFound.
  store->RemoveFromUniqueSet(std::string(kNodesIndex), key);
  if (!store->DeleteKey(key)) return base::New(std::string(kNodeNotFound));
  store->DeleteKey(NodeOrgKey(node));
  signalStats();
  return {};
}

std::map<std::string, std::vector<models::NodeData>> Handler::GetNodesGroup() {
  std::map<std::string, std::vector<models::NodeData>> groups;
  EachNode(*store, [&](models::NodeData node) {
    std::string group = node.GroupID;
    groups[group].push_back(std::move(node));
  });
  return groups;
}

std::map<std::string, bool> Handler::GetNodesGateways() {
  std::map<std::string, bool> gateways;
  // Keyed by NodeID alone: node "a" in groups "g1" and "g2" counts as one gateway but two groups.
  EachNode(*store, [&](models::NodeData node) { gateways[node.NodeID] = true; });
  return gateways;
}

HTTPResponse Handler::HTTPHandler(std::string_view node_id) {
  reflect::Map<std::string, reflect::Slice<models::NodeData>> answer =
      reflect::Map<std::string, reflect::Slice<models::NodeData>>::Empty();
  for (auto& [group, nodes] : GetNodesGroup()) {
    reflect::Slice<models::NodeData> kept = reflect::Slice<models::NodeData>::Empty();
    for (models::NodeData& n : nodes) {
      if (!node_id.empty() && n.NodeID != node_id) continue;
      // The listing is for operators; a gateway's key is shown only as
      // log lines show keys.
      n.APIKey = logger::MaskKey(n.APIKey);
      kept.push_back(std::move(n));
    }
    // A group in which no node matches the filter is left out of the answer.
    if (!kept.empty()) answer[group] = std::move(kept);
  }
  HTTPResponse resp;
  if (base::Error err = encoding::json::Marshal(answer, &resp.body)) {
    package_log.WithError(err).Error("encoding node data");
    resp.status = 500;
    // Drops whatever the encoder may have written, so a 500 carries no partial JSON.
    resp.body.clear();
    return resp;
  }
  resp.body.push_back('\n');
  resp.status = 200;
  resp.content_type = "application/json";
  return resp;
}

void Handler::statsChecker() {
  auto next_tick = std::chrono::steady_clock::now() + kStatsInterval;
  std::unique_lock lock(mu_);
  for (;;) {
    // The condition is tested before the deadline, so waiting signals are served ahead of a tick
    // that is due.
    const bool woke = cv_.wait_until(lock, next_tick, [this] { return stopChan || statsChan > 0; });
    if (stopChan) return;
    if (woke) {
      --statsChan;
    } else {
      // Counted from the last deadline, not from now, so the time a recount takes does not shift
      // the schedule.
      next_tick += kStatsInterval;
    }
    // The recount works on the store. Holding mu_ through it would block Register and Unregister
    // in signalStats.
    lock.unlock();
    updateAllStats();
    lock.lock();
  }
}

// Each count reads the registry anew, so a node arriving in between may show in only one of them.
// A failure of the first does not stop the second.
void Handler::updateAllStats() {
  if (base::Error err = upsertStats(models::SystemStatsEntity(models::kDataplanesGatewaysEntity),
                                    int64_t(GetNodesGateways().size()))) {
    package_log.WithError(err).Error("updating dataplanes stats");
  }
  if (base::Error err = upsertStats(models::SystemStatsEntity(models::kDataplanesEntity),
                                    int64_t(GetNodesGroup().size()))) {
    package_log.WithError(err).Error("updating dataplanes stats");
  }
}

base::Error Handler::upsertStats(const models::SystemStatsEntity& entity, int64_t current) {
  // Day and month come from one reading of the clock, so they agree even around midnight.
  const base::Time day = GetStartOfDayWithOffset(0);
  const std::string month = day.Format("2006-01");
  std::shared_ptr<models::SystemStats> stats;
  if (base::Error err = statsStore->GetSystemStats(base::Background(), entity, &stats)) {
    // Only a missing record leads to a fresh one; after another error, starting afresh could
    // overwrite the day's minimum and maximum.
    if (!base::Is(err, ErrNotFound)) return err;
    stats.reset();
  }
  if (!stats) {
    // The day's first record starts from its first sample, so a day's
    // minimum is never a 0 that no sample showed.
    stats = std::make_shared<models::SystemStats>();
    stats->Entity = entity;
    stats->EntryDate = day;
    stats->EntryMonth = month;
    stats->Min = current;
    stats->Max = current;
  }
  if (current < stats->Min) stats->Min = current;
  if (stats->Max < current) stats->Max = current;
  // A record of an earlier day starts over with this sample, which also discards the two
  // adjustments above. The Id is cleared so that the new day does not carry the old record's.
  if (stats->EntryDate.Before(day)) {
    stats->EntryDate = day;
    stats->EntryMonth = month;
    stats->Min = current;
    stats->Max = current;
    stats->Id = persistent::model::ObjectID();
  }
  // The midpoint of the extremes, not the mean of the samples: 2, 2 and 6 give 4.
  stats->Avg = (stats->Min + stats->Max) / 2;
  return statsStore->UpsertSystemStats(base::Background(), stats.get());
}

}  // namespace norq::node
