// GET/SET round trips and pipelined throughput over one connection of the
// Redis client. bench/redis_compare.sh runs it beside redis-benchmark against
// the same server; the server comes from NORQ_BENCH_REDIS_ADDR.
// bench-deps: norq::redis
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "redis/client.h"

namespace {

using norq::redis::Client;
using norq::redis::Command;
using norq::redis::kNoDeadline;
using norq::redis::Reply;

// The client is built on the first call, which is when the environment variable is read, and later
// calls return the same one. It is not deleted, so no destructor runs for it at exit.
Client& OneConnection() {
  static Client* client = [] {
    norq::redis::Options o;
    const char* addr = std::getenv("NORQ_BENCH_REDIS_ADDR");
    o.addr = addr != nullptr ? addr : "127.0.0.1:6379";
    // With a pool of one, the figures describe a single connection rather than several in
    // parallel.
    o.pool_size = 1;
    return new Client(o);
  }();
  return *client;
}

// redis-benchmark's payload: 3 bytes ("xxx") under "key:__rand_int__".
const std::string kValue = "xxx";

void RoundTrip(benchmark::State& state, const Command& cmd) {
  Client& c = OneConnection();
  Reply r;
  // This first SET is not timed. It shows whether the server answers and stores the value that a
  // GET of the same key then reads.
  if (c.Do({"SET", "key:bench", kValue}, kNoDeadline, &r)) {
    state.SkipWithError("no server at NORQ_BENCH_REDIS_ADDR");
    return;
  }
  for (auto _ : state) {
    if (c.Do(cmd, kNoDeadline, &r)) {
      state.SkipWithError("command failed");
      return;
    }
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

void Pipelined(benchmark::State& state, const Command& cmd) {
  Client& c = OneConnection();
  // The batch is built once, outside the loop, as range(0) copies of the same command.
  const std::vector<Command> batch(static_cast<size_t>(state.range(0)), cmd);
  std::vector<Reply> replies;
  if (c.Pipeline(batch, kNoDeadline, &replies)) {
    state.SkipWithError("no server at NORQ_BENCH_REDIS_ADDR");
    return;
  }
  for (auto _ : state) {
    if (c.Pipeline(batch, kNoDeadline, &replies)) {
      state.SkipWithError("pipeline failed");
      return;
    }
    benchmark::DoNotOptimize(replies);
  }
  // Commands are counted, not batches: with an argument of 16, 1,000 iterations give 16,000 items,
  // which compares directly with the single round trips.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Set(benchmark::State& state) { RoundTrip(state, {"SET", "key:bench", kValue}); }
void BM_Get(benchmark::State& state) { RoundTrip(state, {"GET", "key:bench"}); }
void BM_SetPipelined(benchmark::State& state) { Pipelined(state, {"SET", "key:bench", kValue}); }
void BM_GetPipelined(benchmark::State& state) { Pipelined(state, {"GET", "key:bench"}); }

// A round trip includes waiting for the server, which CPU time would leave out, so the rates use
// wall time.
BENCHMARK(BM_Set)->UseRealTime();
BENCHMARK(BM_Get)->UseRealTime();
BENCHMARK(BM_SetPipelined)->Arg(16)->UseRealTime();
BENCHMARK(BM_GetPipelined)->Arg(16)->UseRealTime();

}  // namespace
