/*
 * Hands out the connection and byte counts gathered so far and restarts them from zero.
 */
#include "analytics/network_stats.h"

#include <atomic>

namespace norq::analytics {

NORQ_RECORD_INSTANCE(NetworkStats)
NORQ_RECORD_INSTANCE(Latency)

namespace {

// Reading and zeroing are one atomic step; with a separate load and store, an addition in between
// would be lost.
int64_t TakeCounter(int64_t& counter) { return std::atomic_ref<int64_t>(counter).exchange(0); }

}  // namespace

// The counters are taken one after another, so the four values need not belong to the same
// instant.
NetworkStats NetworkStats::Flush() {
  NetworkStats out;
  out.OpenConnections = TakeCounter(OpenConnections);
  out.ClosedConnection = TakeCounter(ClosedConnection);
  out.BytesIn = TakeCounter(BytesIn);
  out.BytesOut = TakeCounter(BytesOut);
  return out;
}

}  // namespace norq::analytics
