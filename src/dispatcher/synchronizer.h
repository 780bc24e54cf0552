// GroupSynchronizer: what a group login asks of the sync worker: replay an
// organisation's keys, certificates and OAuth clients to a gateway group
// that has just logged in. Synchronizer is absent unless the sync worker
// is enabled.
//
// Thread-safety: Synchronizer is set once at start-up, before the RPC
// server starts; implementations are called from every request task.
#pragma once

#include <memory>
#include <string>

namespace norq::dispatcher {

class GroupSynchronizer {
 public:
  virtual ~GroupSynchronizer() = default;
  // Whether a synchronisation was started.
  virtual bool Synchronize(const std::string& group_id, const std::string& org_id,
                           bool force_sync) = 0;
};

extern std::shared_ptr<GroupSynchronizer> Synchronizer;

}  // namespace norq::dispatcher
