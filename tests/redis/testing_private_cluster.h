// A cluster of the test's own: redis-server processes with cluster mode on,
// the slots split evenly between them, joined with CLUSTER MEET.
//
// Thread-safety: belongs to one test.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "testing_services.h"

namespace norq::redis::testing {

class PrivateCluster {
 public:
  explicit PrivateCluster(int masters);

  // Every node is up and reports cluster_state:ok.
  bool Ok() const { return ok_; }
  std::vector<std::string> Addrs() const;
  PrivateRedis& Node(int i) { return *nodes_[i]; }
  // The node's cluster id.
  std::string Id(int i) const;

 private:
  std::vector<std::unique_ptr<PrivateRedis>> nodes_;
  bool ok_ = false;
};

}  // namespace norq::redis::testing
