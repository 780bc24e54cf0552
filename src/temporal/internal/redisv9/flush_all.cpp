// The Flusher facade's operation.
#include <mutex>

#include "redis/cluster_client.h"
#include "temporal/internal/redisv9/redis_v9.h"
#include "temporal/temperr/errors.h"

namespace norq::temporal::internal::redisv9 {

// Runs FLUSHALL on the one node, or on every master of a cluster, since a node empties only its
// own data. These calls bypass Do, so the context is checked here first.
base::Error RedisV9::FlushAll(const base::Context& ctx) {
  if (base::Error err = ctx.Err()) return err;
  const redis::Deadline deadline = DeadlineOf(ctx);
  if (auto* single = dynamic_cast<redis::Client*>(client_.get())) {
    redis::Reply r;
    return single->Do({"FLUSHALL"}, deadline, &r);
  }
  auto* cluster = dynamic_cast<redis::ClusterClient*>(client_.get());
  // A missing client fails both casts and ends here as well.
  if (cluster == nullptr) return temperr::InvalidHandlerType;
  return cluster->ForEachMaster(deadline, [&](redis::Client& node) {
    redis::Reply r;
    return node.Do({"FLUSHALL"}, deadline, &r);
  });
}

}  // namespace norq::temporal::internal::redisv9
