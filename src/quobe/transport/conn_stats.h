// ConnStats: the counters of an RPC server or client. Every counter changes
// only by atomic additions, spread over shards (stat_counter.h) since every
// call adds to some of them; the per-call-name counts sit in shards of
// their own, each under its mutex.
//
// Thread-safety: safe for concurrent use. Snapshot and Reset are each
// atomic per counter, not across counters: increments landing between a
// Snapshot and the following Reset are lost, as the statistics line allows.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "base/duration.h"
#include "quobe/transport/stat_counter.h"
#include "reflect/describe.h"
#include "reflect/map.h"

namespace norq::quobe::transport {

// A plain copy of the counters, as Snapshot returns them.
struct ConnStatsSnapshot {
  uint64_t RPCCalls = 0;
  uint64_t RPCTime = 0;
  uint64_t BytesWritten = 0;
  uint64_t BytesRead = 0;
  uint64_t ReadCalls = 0;
  uint64_t ReadErrors = 0;
  uint64_t WriteCalls = 0;
  uint64_t WriteErrors = 0;
  uint64_t DialCalls = 0;
  uint64_t DialErrors = 0;
  uint64_t AcceptCalls = 0;
  uint64_t AcceptErrors = 0;
  // Call name (".Login") to the number of requests received under it;
  // never nil, so a quiet second encodes as {} and not null.
  reflect::Map<std::string, uint64_t> FuncCallStats = reflect::Map<std::string, uint64_t>::Empty();

  // RPCTime / RPCCalls as a floating-point number, truncated to whole
  // milliseconds; 0 when there were no calls, where Go's conversion of NaN
  // would give an arbitrary duration.
  base::Duration AvgRPCTime() const;
  // BytesWritten and BytesRead, each divided by RPCCalls (NaN without calls).
  std::pair<double, double> AvgRPCBytes() const;
  // WriteCalls and ReadCalls, each divided by RPCCalls.
  std::pair<double, double> AvgRPCCalls() const;
};

// Described so that the statistics line can encode a snapshot as it is,
// keyed by the Go field names.
NORQ_RECORD(ConnStatsSnapshot, "quobe", (RPCCalls, ""), (RPCTime, ""), (BytesWritten, ""),
            (BytesRead, ""), (ReadCalls, ""), (ReadErrors, ""), (WriteCalls, ""), (WriteErrors, ""),
            (DialCalls, ""), (DialErrors, ""), (AcceptCalls, ""), (AcceptErrors, ""),
            (FuncCallStats, ""));

class ConnStats {
 public:
  StatCounter RPCCalls;
  StatCounter RPCTime;
  StatCounter BytesWritten;
  StatCounter BytesRead;
  StatCounter ReadCalls;
  StatCounter ReadErrors;
  StatCounter WriteCalls;
  StatCounter WriteErrors;
  StatCounter DialCalls;
  StatCounter DialErrors;
  StatCounter AcceptCalls;
  StatCounter AcceptErrors;

  // Adds 1 to the count of name.
  void IncFuncCall(const std::string& name);

  ConnStatsSnapshot Snapshot() const;
  void Reset();

 private:
  struct alignas(64) FuncCallShard {
    std::mutex lock;
    reflect::Map<std::string, uint64_t>::Storage counts;
  };
  mutable std::array<FuncCallShard, kStatShards> func_call_stats_;
};

}  // namespace norq::quobe::transport
