/*
 * Checks that a snapshot is an independent copy, that counts from many threads add up, and how
 * averages round and order their results. The first two go through a live ConnStats; the averages
 * are computed on snapshots filled by hand, so no timing is involved.
 */
#include "quobe/transport/conn_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace norq::quobe::transport {
namespace {

TEST(ConnStats, SnapshotCopiesAndResetZeroes) {
  ConnStats stats;
  stats.RPCCalls.fetch_add(3);
  stats.BytesRead.fetch_add(100);
  stats.AcceptErrors.fetch_add(1);
  stats.IncFuncCall(".Login");
  stats.IncFuncCall(".Login");
  stats.IncFuncCall(".Ping");

  ConnStatsSnapshot snap = stats.Snapshot();
  EXPECT_EQ(snap.RPCCalls, 3u);
  EXPECT_EQ(snap.BytesRead, 100u);
  EXPECT_EQ(snap.AcceptErrors, 1u);
  // Two names, one of them counted twice, show that counts are kept per name.
  EXPECT_EQ(snap.FuncCallStats, (reflect::Map<std::string, uint64_t>{{".Login", 2}, {".Ping", 1}}));

  stats.Reset();
  ConnStatsSnapshot zero = stats.Snapshot();
  EXPECT_EQ(zero.RPCCalls, 0u);
  EXPECT_EQ(zero.BytesRead, 0u);
  EXPECT_EQ(zero.AcceptErrors, 0u);
  EXPECT_TRUE(zero.FuncCallStats.empty());
  // The earlier snapshot is a copy, untouched by the reset.
  EXPECT_EQ(snap.FuncCallStats.size(), 2u);
}

// More threads than the counters have shards, so that threads share shards
// and every shard is summed.
TEST(ConnStats, ConcurrentCountsAreNotLost) {
  ConnStats stats;
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 2 * kStatShards; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        stats.RPCCalls.fetch_add(1);
        stats.IncFuncCall(".GetKey");
      }
    });
  }
  // Joining first matters: a snapshot taken while threads still count could miss increments.
  for (auto& t : threads) t.join();
  ConnStatsSnapshot snap = stats.Snapshot();
  // 2 * kStatShards threads add 1000 each.
  EXPECT_EQ(snap.RPCCalls, 2000u * kStatShards);
  EXPECT_EQ(snap.FuncCallStats[".GetKey"], 2000u * kStatShards);
}

TEST(ConnStats, Averages) {
  struct Case {
    uint64_t calls, time_ms;
    int64_t want_ms;
  };
  // With no calls the result is 0 even when time was recorded; 10 ms over 3 calls checks
  // truncation.
  for (const Case& c :
       std::vector<Case>{{0, 0, 0}, {0, 50, 0}, {4, 10, 2}, {3, 10, 3}, {1, 7, 7}}) {
    ConnStatsSnapshot s;
    s.RPCCalls = c.calls;
    s.RPCTime = c.time_ms;
    EXPECT_EQ(s.AvgRPCTime().Milliseconds(), c.want_ms)
        << c.calls << " calls, " << c.time_ms << " ms";
  }
  ConnStatsSnapshot s;
  s.RPCCalls = 4;
  s.BytesWritten = 10;
  s.BytesRead = 6;
  s.WriteCalls = 2;
  s.ReadCalls = 8;
  // Written bytes come first: 10 / 4 = 2.5, then 6 / 4 = 1.5 for those read.
  EXPECT_EQ(s.AvgRPCBytes(), (std::pair<double, double>{2.5, 1.5}));
  // Writes come first here too: 2 / 4 and 8 / 4.
  EXPECT_EQ(s.AvgRPCCalls(), (std::pair<double, double>{0.5, 2.0}));
  ConnStatsSnapshot none;
  // 0 / 0 in floating point is NaN, which compares unequal even to itself, hence isnan.
  EXPECT_TRUE(std::isnan(none.AvgRPCBytes().first));
}

}  // namespace
}  // namespace norq::quobe::transport
