// Rows per second through the SQL analytics writers on PostgreSQL: the raw
// writer inserting 100,000 analytics records (slices of 1000 rows) and the
// aggregate writer upserting the aggregates of the same records (1,000 APIs
// of 10 organisations, per-minute buckets). sql_ulvo_compare.sh sets the
// schema (NORQ_BENCH_PG_SCHEMA) and sets the figures beside COPY of the
// rows the writers stored.
// bench-deps: norq::analytics_ulvos
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "analytics/analytics_record.h"
#include "analytics/ulvos/sql_aggregate_ulvo.h"
#include "analytics/ulvos/sql_ulvo.h"

namespace {

using norq::reflect::Dynamic;
using namespace norq::analytics;

constexpr int kRecords = 100000;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

ulvos::SQLConf Conf() {
  ulvos::SQLConf conf;
  conf.Type = "postgres";
  conf.ConnectionString =
      Env("NORQ_TEST_PG_DSN") + " options='-c search_path=" + Env("NORQ_BENCH_PG_SCHEMA") + "'";
  return conf;
}

ulvos::Batch Records() {
  ulvos::Batch batch;
  batch.reserve(kRecords);
  auto start = norq::base::Time::Unix(1704189600, 0);  // 2024-01-02 10:00 UTC
  for (int i = 0; i < kRecords; ++i) {
    AnalyticsRecord r;
    r.Method = "GET";
    r.Host = "api.example.com";
    r.Path = "/orders/" + std::to_string(i % 50);
    r.UserAgent = "bench/1.0";
    r.OrgID = "org" + std::to_string(i % 10);
    r.APIID = "api" + std::to_string(i % 1000);
    r.APIKey = "key" + std::to_string(i % 5000);
    r.ResponseCode = i % 20 == 0 ? 500 : 200;
    r.RequestTime = 12;
    r.Latency.Total = 12;
    r.Latency.Upstream = 10;
    r.TimeStamp = start.Add(norq::base::Duration(norq::base::kMinute.Nanoseconds() * (i % 30)));
    batch.push_back(Dynamic::Of(r));
  }
  return batch;
}

bool Ready(benchmark::State& state) {
  if (Env("NORQ_TEST_PG_DSN").empty() || Env("NORQ_BENCH_PG_SCHEMA").empty()) {
    state.SkipWithError("NORQ_TEST_PG_DSN and NORQ_BENCH_PG_SCHEMA are needed");
    return false;
  }
  return true;
}

void BM_SQLUlvoInsert(benchmark::State& state) {
  if (!Ready(state)) return;
  ulvos::SQLUlvo w;
  if (auto err = w.Init(Dynamic::Of(Conf()))) {
    state.SkipWithError(err.Message().c_str());
    return;
  }
  ulvos::Batch batch = Records();
  for (auto _ : state) {
    if (auto err = w.WriteData(norq::base::Context(), batch)) {
      state.SkipWithError(err.Message().c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SQLUlvoInsert)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SQLAggregateUlvoUpsert(benchmark::State& state) {
  if (!Ready(state)) return;
  ulvos::SQLAggregateUlvoConf conf;
  conf.SQLConf = Conf();
  conf.StoreAnalyticsPerMinute = true;
  conf.OmitIndexCreation = true;
  ulvos::SQLAggregateUlvo w;
  if (auto err = w.Init(Dynamic::Of(conf))) {
    state.SkipWithError(err.Message().c_str());
    return;
  }
  ulvos::Batch batch = Records();
  for (auto _ : state) {
    if (auto err = w.WriteData(norq::base::Context(), batch)) {
      state.SkipWithError(err.Message().c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SQLAggregateUlvoUpsert)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
