// The client of a Redis cluster.
//
// It learns the slot layout from CLUSTER SLOTS of a seed (or any known node),
// sends each command to the master of its key's slot over that node's own
// pooled Client, follows MOVED (the slot has a new owner: reload the layout,
// go there) and ASK (the slot is migrating: ASKING then the command, on the
// target, once) redirects up to max_redirects times, and reloads the layout
// when a node stops answering. Work that must reach every master (SCAN,
// FLUSHALL) runs through ForEachMaster, one thread per master.
//
// Thread-safety: safe for concurrent use; the layout is an immutable snapshot
// replaced atomically.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "redis/client.h"
#include "redis/cluster_layout.h"
#include "redis/universal_client.h"

namespace norq::redis {

struct ClusterOptions {
  // Seed nodes; the rest of the cluster is discovered.
  std::vector<std::string> addrs;
  // The settings of every node's client (addr and db are ignored: a cluster
  // has only database 0).
  Options node;
  int max_redirects = 3;
};

class ClusterClient final : public UniversalClient {
 public:
  explicit ClusterClient(ClusterOptions opts);
  ~ClusterClient() override;

  base::Error Do(const Command& cmd, Deadline deadline, Reply* reply) override;
  // Commands are grouped by the master of their slot, one round trip per
  // master; a redirected command is sent again on its own.
  base::Error Pipeline(const std::vector<Command>& cmds, Deadline deadline,
                       std::vector<Reply>* replies) override;
  // All keys of the transaction must share a slot (as the server demands).
  base::Error TxPipeline(const std::vector<Command>& cmds, Deadline deadline,
                         std::vector<Reply>* replies) override;
  std::shared_ptr<PubSub> Subscribe(const std::vector<std::string>& channels) override;
  base::Error Close() override;

  // Runs fn once per master of the current layout, concurrently, and waits
  // for all; returns the layout error, or else the first error a task
  // returned.
  base::Error ForEachMaster(Deadline deadline, const std::function<base::Error(Client&)>& fn);
  // The masters' clients of the current layout (loading it when needed).
  base::Error Masters(Deadline deadline, std::vector<std::shared_ptr<Client>>* out);
  // Reads the layout again from a known node.
  base::Error ReloadLayout(Deadline deadline);

 private:
  std::shared_ptr<Client> Node(const std::string& addr);
  base::Error Layout(Deadline deadline, std::shared_ptr<const ClusterLayout>* out);
  base::Error NodeForSlot(int slot, Deadline deadline, std::shared_ptr<Client>* out);

  const ClusterOptions opts_;
  const std::shared_ptr<const Options> node_opts_;
  std::atomic<bool> closed_{false};
  std::mutex mu_;  // guards nodes_ and layout_
  std::map<std::string, std::shared_ptr<Client>> nodes_;
  std::shared_ptr<const ClusterLayout> layout_;
  std::mutex reload_mu_;  // one reload at a time
  std::mutex subs_mu_;
  std::vector<std::weak_ptr<PubSub>> subs_;
};

}  // namespace norq::redis
