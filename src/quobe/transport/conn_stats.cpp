/*
 * Counts calls in shards picked per thread, so that busy threads seldom meet on one mutex, and
 * adds the shards up again when a snapshot is taken. The averages work on a snapshot's plain
 * numbers, so later increments don't change them. Snapshot and Reset visit the name shards one at
 * a time.
 */
#include "quobe/transport/conn_stats.h"

#include <cmath>

namespace norq::quobe::transport {

std::size_t StatShard() {
  static std::atomic<std::size_t> next{0};
  // Drawn once per thread, in turn; past kStatShards threads, shards are shared, hence the lock in
  // IncFuncCall.
  thread_local const std::size_t shard = next.fetch_add(1, std::memory_order_relaxed) % kStatShards;
  return shard;
}

base::Duration ConnStatsSnapshot::AvgRPCTime() const {
  if (RPCCalls == 0) return {};
  double ms = static_cast<double>(RPCTime) / static_cast<double>(RPCCalls);
  // 10 ms over 3 calls is 3.33, which becomes 3 ms.
  return base::kMillisecond * static_cast<int64_t>(std::trunc(ms));
}

std::pair<double, double> ConnStatsSnapshot::AvgRPCBytes() const {
  auto calls = static_cast<double>(RPCCalls);
  return {static_cast<double>(BytesWritten) / calls, static_cast<double>(BytesRead) / calls};
}

std::pair<double, double> ConnStatsSnapshot::AvgRPCCalls() const {
  auto calls = static_cast<double>(RPCCalls);
  return {static_cast<double>(WriteCalls) / calls, static_cast<double>(ReadCalls) / calls};
}

void ConnStats::IncFuncCall(const std::string& name) {
  FuncCallShard& shard = func_call_stats_[StatShard()];
  std::lock_guard lock(shard.lock);
  ++shard.counts[name];
}

ConnStatsSnapshot ConnStats::Snapshot() const {
  ConnStatsSnapshot s;
  s.RPCCalls = RPCCalls.load();
  s.RPCTime = RPCTime.load();
  s.BytesWritten = BytesWritten.load();
  s.BytesRead = BytesRead.load();
  s.ReadCalls = ReadCalls.load();
  s.ReadErrors = ReadErrors.load();
  s.WriteCalls = WriteCalls.load();
  s.WriteErrors = WriteErrors.load();
  s.DialCalls = DialCalls.load();
  s.DialErrors = DialErrors.load();
  s.AcceptCalls = AcceptCalls.load();
  s.AcceptErrors = AcceptErrors.load();
  for (FuncCallShard& shard : func_call_stats_) {
    std::lock_guard lock(shard.lock);
    // One name may sit in several shards: 2 in one and 3 in another give 5.
    for (const auto& [name, n] : shard.counts) s.FuncCallStats.Items()[name] += n;
  }
  return s;
}

void ConnStats::Reset() {
  // A new counter must be added here and in Snapshot.
  for (auto* c :
       {&RPCCalls, &RPCTime, &BytesWritten, &BytesRead, &ReadCalls, &ReadErrors, &WriteCalls,
        &WriteErrors, &DialCalls, &DialErrors, &AcceptCalls, &AcceptErrors}) {
    c->store(0);
  }
  for (FuncCallShard& shard : func_call_stats_) {
    std::lock_guard lock(shard.lock);
    shard.counts.clear();
  }
}

}  // namespace norq::quobe::transport
