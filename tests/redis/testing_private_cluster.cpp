/*
 * Builds a throwaway Redis cluster inside the constructor: start one server per master, hand out
 * the slots, introduce the other nodes to the first, then poll until they agree. A failure at any
 * step returns early and leaves ok_ false, so a test has to check Ok() before it uses the nodes.
 * Each command goes over a short-lived client of its own.
 */
#include "testing_private_cluster.h"

#include <chrono>
#include <thread>

#include "redis/client.h"
#include "redis/slot.h"

namespace norq::redis::testing {

namespace {

base::Error Run(const std::string& addr, const Command& cmd, Reply* r) {
  Options o;
  o.addr = addr;
  o.max_retries = 0;
  Client c(o);
  return c.Do(cmd, kNoDeadline, r);
}

}  // namespace

PrivateCluster::PrivateCluster(int masters) {
  for (int i = 0; i < masters; ++i) {
    nodes_.push_back(std::make_unique<PrivateRedis>(
        std::vector<std::string>{"--cluster-enabled", "yes", "--cluster-node-timeout", "1000"},
        FreeClusterPort()));
    if (!nodes_.back()->Ok()) return;
  }
  Reply r;
  for (int i = 0; i < masters; ++i) {
    // Multiplying before dividing makes neighbouring ranges meet without gap or overlap: three
    // masters over Redis's 16384 slots get 0-5460, 5461-10921 and 10922-16383.
    const int lo = i * kClusterSlots / masters;
    const int hi = (i + 1) * kClusterSlots / masters - 1;
    if (Run(nodes_[i]->Addr(), {"CLUSTER", "ADDSLOTSRANGE", std::to_string(lo), std::to_string(hi)},
            &r)) {
      return;
    }
    if (i > 0 && Run(nodes_[0]->Addr(),
                     {"CLUSTER", "MEET", "127.0.0.1", std::to_string(nodes_[i]->Port())}, &r)) {
      return;
    }
  }
  for (int tries = 0; tries < 200; ++tries) {
    bool all = true;
    for (auto& n : nodes_) {
      if (Run(n->Addr(), {"CLUSTER", "INFO"}, &r) ||
          r.str.find("cluster_state:ok") == std::string::npos ||
          r.str.find("cluster_known_nodes:" + std::to_string(masters)) == std::string::npos) {
        all = false;
      }
    }
    if (all) {
      ok_ = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::vector<std::string> PrivateCluster::Addrs() const {
  std::vector<std::string> out;
  for (const auto& n : nodes_) out.push_back(n->Addr());
  return out;
}

std::string PrivateCluster::Id(int i) const {
  Reply r;
  Run(nodes_[i]->Addr(), {"CLUSTER", "MYID"}, &r);
  return r.str;
}

}  // namespace norq::redis::testing
