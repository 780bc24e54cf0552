// Rows per second through the SQL analytics writers on PostgreSQL and
// MariaDB: the raw writer inserting 100,000 analytics records (slices of
// 1000 rows) and the aggregate writer upserting the aggregates of the same
// records (1,000 APIs of 10 organisations, per-minute buckets).
// sql_ulvo_compare.sh sets the schema (NORQ_BENCH_PG_SCHEMA) and the MariaDB
// connection string (NORQ_BENCH_MYSQL_DSN, a database of its own) and sets
// the figures beside COPY, or LOAD DATA LOCAL INFILE, of the rows the
// writers stored.
// bench-deps: norq::analytics_ulvos_sqldb
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "analytics/analytics_record.h"
#include "analytics/ulvos/sqldb/sql_aggregate_ulvo.h"
#include "analytics/ulvos/sqldb/sql_ulvo.h"

namespace {

using norq::reflect::Dynamic;
using namespace norq::analytics;

// This is both the batch size and the item count of one iteration, so the reported rate stays
// right when it changes.
constexpr int kRecords = 100000;

// An unset variable reads as an empty string, because a std::string must not be built from a null
// pointer. Ready relies on this to treat unset and empty alike.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

ulvos::sqldb::SQLConf Conf(bool mysql) {
  ulvos::sqldb::SQLConf conf;
  if (mysql) {
    conf.Type = "mysql";
    conf.ConnectionString = Env("NORQ_BENCH_MYSQL_DSN");
    return conf;
  }
  conf.Type = "postgres";
  // The search_path option makes unqualified table names resolve in the benchmark's own schema.
  // The option is appended after a space, so the DSN has to be in libpq's keyword=value form, not
  // a URL.
  conf.ConnectionString =
      Env("NORQ_TEST_PG_DSN") + " options='-c search_path=" + Env("NORQ_BENCH_PG_SCHEMA") + "'";
  return conf;
}

// The remainders nest, because 10, 20 and 50 all divide 1000: an API keeps one organisation, one
// path and one response code. Record 1007 is api7 of org7 with path /orders/7, as record 7 is.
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
    // One record in twenty is an error, 5,000 of the 100,000. They all fall on the APIs whose
    // number is a multiple of 20, such as api0 and api20.
    r.ResponseCode = i % 20 == 0 ? 500 : 200;
    r.RequestTime = 12;
    r.Latency.Total = 12;
    r.Latency.Upstream = 10;
    // Timestamps cover 30 minutes, but one API meets just three of them: api0 has records 0, 1000
    // and 2000 at minutes 0, 10 and 20, and then repeats. That makes 3,000 pairs of API and
    // minute, with about 33 records each to aggregate.
    r.TimeStamp = start.Add(norq::base::Duration(norq::base::kMinute.Nanoseconds() * (i % 30)));
    batch.push_back(Dynamic::Of(r));
  }
  return batch;
}

bool Ready(benchmark::State& state, bool mysql) {
  // The conditional binds more loosely than ||, so MariaDB needs its one variable and PostgreSQL
  // needs both of its own.
  if (mysql ? Env("NORQ_BENCH_MYSQL_DSN").empty()
            : Env("NORQ_TEST_PG_DSN").empty() || Env("NORQ_BENCH_PG_SCHEMA").empty()) {
    state.SkipWithError(mysql ? "NORQ_BENCH_MYSQL_DSN is needed"
                              : "NORQ_TEST_PG_DSN and NORQ_BENCH_PG_SCHEMA are needed");
    return false;
  }
  return true;
}

void Insert(benchmark::State& state, bool mysql) {
  if (!Ready(state, mysql)) return;
  ulvos::sqldb::SQLUlvo w;
  if (auto err = w.Init(Dynamic::Of(Conf(mysql)))) {
    state.SkipWithError(err.Message().c_str());
    return;
  }
  // The records are built before the loop, so the time measured is that of WriteData alone.
  ulvos::Batch batch = Records();
  for (auto _ : state) {
    if (auto err = w.WriteData(norq::base::Context(), batch)) {
      state.SkipWithError(err.Message().c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// Follows the same steps as Insert with the aggregate writer, and its rate also counts input
// records, not the aggregate rows written, so the two can be compared.
void Upsert(benchmark::State& state, bool mysql) {
  if (!Ready(state, mysql)) return;
  ulvos::sqldb::SQLAggregateUlvoConf conf;
  conf.SQLConf = Conf(mysql);
  conf.StoreAnalyticsPerMinute = true;
  conf.OmitIndexCreation = true;
  ulvos::sqldb::SQLAggregateUlvo w;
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

void BM_SQLUlvoInsert(benchmark::State& state) { Insert(state, false); }
void BM_SQLAggregateUlvoUpsert(benchmark::State& state) { Upsert(state, false); }
void BM_SQLUlvoInsertMySQL(benchmark::State& state) { Insert(state, true); }
void BM_SQLAggregateUlvoUpsertMySQL(benchmark::State& state) { Upsert(state, true); }
// One iteration writes the batch once; further passes would write the same records again into
// tables that already hold them. Wall time is used because the database does its work in another
// process: 0.5 s would report 200,000 records per second.
BENCHMARK(BM_SQLUlvoInsert)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SQLAggregateUlvoUpsert)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SQLUlvoInsertMySQL)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SQLAggregateUlvoUpsertMySQL)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
