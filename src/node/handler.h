// Handler: the registry of connected gateway nodes. A node registers when
// its gateway logs in with a group and leaves on "Disconnect" or when its
// record expires; the registry answers the "/dataplanes" listing and keeps
// the day's statistics of distinct groups and nodes in the master store,
// recomputed on every change (at most 64 queued) and every 30 seconds.
//
// Node records live in Redis under "hybrid-node.<group>_<node>" with the
// node's JSON as sent, indexed by the set "hybrid-nodes-index". Beside
// each, "hybrid-node-org.<group>_<node>" names the organisation whose
// gateway registered it, with the same life: a gateway may write or remove
// only its own organisation's nodes, and a record without that name (kept
// from before it was written) goes to the first organisation that writes
// it.
//
// Thread-safety: every operation may run from any task at once; the
// statistics task is the only writer of statistics. The handler's task
// runs until the handler is destroyed (the process-wide one: never).
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "models/node_data.h"
#include "node/node_store.h"

namespace norq::node {

inline constexpr std::string_view kNodeKeyPrefix = "hybrid-node.";
inline constexpr std::string_view kNodeOrgPrefix = "hybrid-node-org.";
inline constexpr std::string_view kNodesIndex = "hybrid-nodes-index";
inline constexpr std::string_view kUnmarshalNodeError = "error unmarshalling incoming userData";
inline constexpr std::string_view kNodeNotFound = "node not found";
inline constexpr std::string_view kNodeOfOtherOrg = "node belongs to another organisation";
// The largest node JSON a gateway may store.
inline constexpr size_t kMaxNodeJSON = 64 * 1024;
inline constexpr std::string_view kNodeTooLarge = "node data larger than 65536 bytes";
inline constexpr size_t kStatsSignals = 64;

// The "/dataplanes" answer, independent of the HTTP server that sends it.
struct HTTPResponse {
  int status = 200;
  std::string content_type;
  std::string body;
};

class Handler {
 public:
  ~Handler();
  Handler(const Handler&) = delete;
  Handler& operator=(const Handler&) = delete;

  // org_id: the organisation of the calling gateway.
  base::Error Register(std::string_view node_json, const std::string& org_id);
  base::Error Unregister(std::string_view node_json, const std::string& org_id);
  std::map<std::string, std::vector<models::NodeData>> GetNodesGroup();
  std::map<std::string, bool> GetNodesGateways();
  // node_id: the query parameter "node_id" ("" when absent).
  HTTPResponse HTTPHandler(std::string_view node_id);

  // One recomputation of both entities, as the task makes on a signal or
  // tick.
  void updateAllStats();
  base::Error upsertStats(const models::SystemStatsEntity& entity, int64_t current);

 private:
  friend std::shared_ptr<Handler> NewHandler(std::shared_ptr<NodeStore>,
                                             std::shared_ptr<SystemStatsStore>);
  Handler(std::shared_ptr<NodeStore> store, std::shared_ptr<SystemStatsStore> stats);
  void signalStats();
  base::Error checkOrg(const models::NodeData& node, const std::string& org_id);
  void statsChecker();

  const std::shared_ptr<NodeStore> store;
  const std::shared_ptr<SystemStatsStore> statsStore;
  std::mutex mu_;
  std::condition_variable cv_;
  size_t statsChan = 0;   // waiting signals, guarded by mu_
  bool stopChan = false;  // guarded by mu_
  std::thread task_;
};

// Makes the handler and starts its statistics task.
std::shared_ptr<Handler> NewHandler(std::shared_ptr<NodeStore> store,
                                    std::shared_ptr<SystemStatsStore> stats);

// Midnight UTC of t's UTC date; t moved by n calendar days (UTC); the start
// of today moved by n days.
base::Time StartOfDay(const base::Time& t);
base::Time AddDays(const base::Time& t, int n);
base::Time GetStartOfDayWithOffset(int n);

}  // namespace norq::node
