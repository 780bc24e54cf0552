// The slot layout of a cluster: which master serves each of the 16384 slots.
//
// Built from a CLUSTER SLOTS reply. A master announced without an address
// (an empty host, as a node reports itself when it knows no better) is taken
// to live on the host of the node that answered.
//
// Thread-safety: immutable once built; shared between threads as a snapshot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "redis/reply.h"
#include "redis/slot.h"

namespace norq::redis {

class ClusterLayout {
 public:
  // Parses the reply of the node at from_addr.
  static base::Error FromSlotsReply(const Reply& reply, const std::string& from_addr,
                                    ClusterLayout* out);

  // The master address of slot, or empty when no master serves it.
  const std::string& MasterOf(int slot) const;
  // Every master that serves at least one slot, in first-slot order.
  const std::vector<std::string>& Masters() const { return masters_; }
  bool Empty() const { return masters_.empty(); }

 private:
  std::vector<std::string> masters_;
  std::vector<int16_t> slot_master_ = std::vector<int16_t>(kClusterSlots, -1);
};

}  // namespace norq::redis
