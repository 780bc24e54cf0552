/*
 * Collects connection and call counters and copies them into a snapshot from which averages are
 * computed. The numeric counters are loaded and stored one at a time without the lock, which
 * guards just the per-function map.
 */
#include "quobe/conn_stats.h"

#include <cmath>

namespace norq::quobe {

// RPCTime counts milliseconds, and fractions are cut off: 7 ms over 2 calls gives 3 ms. With no
// calls the result is zero.
base::Duration ConnStatsSnapshot::AvgRPCTime() const {
  if (RPCCalls == 0) return {};
  double ms = static_cast<double>(RPCTime) / static_cast<double>(RPCCalls);
  return base::kMillisecond * static_cast<int64_t>(std::trunc(ms));
}

// Written bytes come first, then read: 300 written and 100 read over 2 calls give 150 and 50.
std::pair<double, double> ConnStatsSnapshot::AvgRPCBytes() const {
  auto calls = static_cast<double>(RPCCalls);
  return {static_cast<double>(BytesWritten) / calls, static_cast<double>(BytesRead) / calls};
}

std::pair<double, double> ConnStatsSnapshot::AvgRPCCalls() const {
  auto calls = static_cast<double>(RPCCalls);
  return {static_cast<double>(WriteCalls) / calls, static_cast<double>(ReadCalls) / calls};
}

// A name not seen before starts at zero and becomes 1.
void ConnStats::IncFuncCall(const std::string& name) {
  std::lock_guard lock(lock_);
  ++func_call_stats_[name];
}

// Counters may move between the loads, so under traffic the values need not belong to one instant.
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
  std::lock_guard lock(lock_);
  s.FuncCallStats.Items() = func_call_stats_;
  return s;
}

// Not one atomic step: a call counted during the reset may be kept in one counter and lost in
// another.
void ConnStats::Reset() {
  for (auto* c :
       {&RPCCalls, &RPCTime, &BytesWritten, &BytesRead, &ReadCalls, &ReadErrors, &WriteCalls,
        &WriteErrors, &DialCalls, &DialErrors, &AcceptCalls, &AcceptErrors}) {
    c->store(0);
  }
  std::lock_guard lock(lock_);
  func_call_stats_.clear();
}

}  // namespace norq::quobe
