// Records per second through two analytics exporters: the Kafka exporter
// to librdkafka's mock cluster (one producer per batch, as in service) and
// the CSV exporter to a temporary directory.
// bench-deps: norq::analytics_ulvos_exporters
#include <benchmark/benchmark.h>
#include <librdkafka/rdkafka.h>
#include <librdkafka/rdkafka_mock.h>
#include <unistd.h>

#include <filesystem>

#include "analytics/analytics_record.h"
#include "analytics/logger/log.h"
#include "analytics/ulvos/exporters/csv.h"
#include "analytics/ulvos/exporters/kafka.h"

namespace {

using norq::reflect::Dynamic;
using namespace norq::analytics;

// A single record fills all n slots, so the records of a batch are identical, down to the
// timestamp.
ulvos::Batch MakeBatch(int64_t n) {
  AnalyticsRecord r;
  r.Method = "GET";
  r.Host = "api.example.com";
  r.Path = "/orders/12345";
  r.UserAgent = "bench/1.0";
  r.APIID = "41433797848f41a558c1573d3e55a410";
  r.OrgID = "5e9d9544a1dcd60001d0ed20";
  r.ResponseCode = 200;
  r.RequestTime = 23;
  r.TimeStamp = norq::base::Time::Now();
  r.Tags = {"key-00000000", "org-5e9d9544a1dcd60001d0ed20"};
  return ulvos::Batch(static_cast<size_t>(n), Dynamic::Of(r));
}

// Log lines go to a function that drops them, so writing them out does not add to the timings. It
// is called before Init so that set-up is silent too.
void Quiet() {
  norq::analytics::logger::Log().SetOutput([](std::string_view) {});
}

void BM_KafkaMockCluster(benchmark::State& state) {
  Quiet();
  char err[256];
  rd_kafka_conf_t* c = rd_kafka_conf_new();
  // On success rd_kafka_new takes ownership of the configuration, which is why c is not destroyed
  // here. This handle hosts the mock cluster; the exporter is given only the cluster's address.
  rd_kafka_t* rk = rd_kafka_new(RD_KAFKA_PRODUCER, c, err, sizeof err);
  rd_kafka_mock_cluster_t* mc = rd_kafka_mock_cluster_new(rk, 1);
  // One partition with a replication factor of 1, the highest that a cluster of one broker can
  // hold.
  rd_kafka_mock_topic_create(mc, "analytics", 1, 1);
  ulvos::exporters::KafkaUlvo w;
  Dynamic::Object conf;
  // The bootstrap address exists only once the mock cluster does, so the exporter is configured
  // after it.
  conf["broker"] =
      Dynamic::Of(Dynamic::List{Dynamic::Of(std::string(rd_kafka_mock_cluster_bootstraps(mc)))});
  conf["topic"] = Dynamic::Of(std::string("analytics"));
  // There is no return here: after SkipWithError the loop below runs zero times, and control still
  // reaches the clean-up at the end.
  if (w.Init(Dynamic::Of(conf))) state.SkipWithError("init failed");
  const ulvos::Batch batch = MakeBatch(state.range(0));
  for (auto _ : state) {
    if (w.WriteData(norq::base::Context(), batch)) state.SkipWithError("write failed");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  // The cluster runs inside rk, so it has to be destroyed before that handle.
  rd_kafka_mock_cluster_destroy(mc);
  rd_kafka_destroy(rk);
}
// The producer works on its own threads: count wall time.
BENCHMARK(BM_KafkaMockCluster)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CSV(benchmark::State& state) {
  Quiet();
  // The process id in the name keeps runs going on at the same time out of each other's directory.
  const auto dir =
      std::filesystem::temp_directory_path() / ("norq-csv-bench-" + std::to_string(getpid()));
  ulvos::exporters::CSVUlvo w;
  Dynamic::Object conf;
  conf["csv_dir"] = Dynamic::Of(dir.string());
  if (w.Init(Dynamic::Of(conf))) state.SkipWithError("init failed");
  const ulvos::Batch batch = MakeBatch(state.range(0));
  for (auto _ : state) {
    if (w.WriteData(norq::base::Context(), batch)) state.SkipWithError("write failed");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  // Deleting the output comes after the loop, so it is not part of the measured time.
  std::filesystem::remove_all(dir);
}
// Without UseRealTime the rate is based on CPU time, unlike the Kafka figures above.
BENCHMARK(BM_CSV)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
