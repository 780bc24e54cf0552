// PrometheusUlvo (registry key "prometheus"): analytics records as
// Prometheus metrics served on a scrape listener of the exporter's own.
// Five base metrics (status codes per API, per path and method, per API
// key, per OAuth client, and the latency histogram per API) plus custom
// counters and histograms defined in the settings; counter increments, and
// with "aggregate_observations" histogram observations, are gathered per
// batch and label set and reach the registry once per batch.
//
// Histograms use their configured buckets (the default 26 without);
// an aggregated observation is the real mean of the batch's values; the
// base per-key metric shows API keys obfuscated ("****" and the last 4
// characters), since the scrape endpoint has no authentication; each
// metric holds a bounded number of series (see prometheus_registry.h); and
// an address in use is an error of Init, not the end of the process; a
// listener that stops after Init fails every later WriteData. Errors about
// a record are logged with its API id, organisation and path, never with
// label values or the record itself, which may hold API keys.
// Shutdown stops the listener and unregisters the exporter's metrics, so
// that a new exporter can take their place.
//
// Thread-safety: Init once; WriteData may run from several tasks at once
// (the gathering maps are kept under the exporter's lock); scrapes are
// served on the listener's thread, many connections at once
// (prometheus_listener.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "analytics/ulvos/exporters/prometheus_listener.h"
#include "analytics/ulvos/exporters/prometheus_registry.h"
#include "analytics/ulvos/ulvo.h"
#include "reflect/describe.h"

namespace norq::analytics {
struct AnalyticsRecord;
}

namespace norq::analytics::ulvos::exporters {

inline constexpr const char kPrometheusUlvoDefaultEnv[] = "VORL_ZQV_ULVOS_PROMETHEUS_META";

// Milliseconds.
const std::vector<double>& prometheusDefaultBuckets();

struct counterStruct {
  std::vector<std::string> labelValues;
  uint64_t count = 0;
};

struct histogramCounter {
  double totalRequestTime = 0;
  uint64_t hits = 0;
  std::vector<std::string> labelValues;
};

struct PrometheusMetric {
  std::string Name;
  std::string Help;
  std::string MetricType;
  reflect::Slice<double> Buckets;
  bool ObfuscateAPIKeys = false;
  reflect::GoInt ObfuscateAPIKeysLength = 0;
  reflect::Slice<std::string> Labels;
  bool MCPOnly = false;

  bool enabled = false;
  std::shared_ptr<PromCounterVec> counterVec;
  std::shared_ptr<PromHistogramVec> histogramVec;
  std::map<std::string, counterStruct> counterMap;
  std::map<std::string, histogramCounter> histogramMap;
  bool aggregatedObservations = false;

  base::Error InitVec();
  std::vector<std::string> GetLabelsValues(const AnalyticsRecord& r) const;
  base::Error Inc(const std::vector<std::string>& values);
  base::Error Observe(double value, std::vector<std::string> values);
  base::Error Expose();
  void ensureLabels();
};
NORQ_RECORD(PrometheusMetric, "ulvos", (Name, R"(json:"name" mapstructure:"name")"),
            (Help, R"(json:"help" mapstructure:"help")"),
            (MetricType, R"(json:"metric_type" mapstructure:"metric_type")"),
            (Buckets, R"(json:"buckets" mapstructure:"buckets")"),
            (ObfuscateAPIKeys, R"(json:"obfuscate_api_keys" mapstructure:"obfuscate_api_keys")"),
            (ObfuscateAPIKeysLength,
             R"(json:"obfuscate_api_keys_length" mapstructure:"obfuscate_api_keys_length")"),
            (Labels, R"(json:"labels" mapstructure:"labels")"),
            (MCPOnly, R"(json:"mcp_only" mapstructure:"mcp_only")"));

// The custom metric definitions; an environment variable gives them as one
// JSON list.
struct CustomMetrics : reflect::Slice<PrometheusMetric> {
  using reflect::Slice<PrometheusMetric>::Slice;
  // The environment binder's text form.
  base::Error UnmarshalText(std::string_view text) { return Set(text); }
  // Settings decode the list itself (a text method alone would make Go's
  // decoder refuse a list).
  base::Error UnmarshalJSON(std::string_view data);
  base::Error Set(std::string_view text);
};
NORQ_NAMED(CustomMetrics, "ulvos", "CustomMetrics");

struct PrometheusConf {
  std::string EnvPrefix;
  std::string Addr;
  std::string Path;
  bool AggregateObservations = false;
  reflect::Slice<std::string> DisabledMetrics;
  bool TrackAllPaths = false;
  exporters::CustomMetrics CustomMetrics;
};
NORQ_RECORD(PrometheusConf, "ulvos",
            (EnvPrefix, R"(json:"meta_env_prefix" mapstructure:"meta_env_prefix")"),
            (Addr, R"(json:"listen_address" mapstructure:"listen_address")"),
            (Path, R"(json:"path" mapstructure:"path")"),
            (AggregateObservations,
             R"(json:"aggregate_observations" mapstructure:"aggregate_observations")"),
            (DisabledMetrics, R"(json:"disabled_metrics" mapstructure:"disabled_metrics")"),
            (TrackAllPaths, R"(json:"track_all_paths" mapstructure:"track_all_paths")"),
            (CustomMetrics, R"(json:"custom_metrics" mapstructure:"custom_metrics")"));

class PrometheusUlvo final : public CommonUlvoConfig {
 public:
  PrometheusUlvo() { CreateBasicMetrics(); }
  std::string GetName() const override { return "Prometheus Ulvo"; }
  std::string GetEnvPrefix() const override;
  base::Error Init(const reflect::Dynamic& conf) override;
  std::unique_ptr<Ulvo> New() const override { return std::make_unique<PrometheusUlvo>(); }
  base::Error Shutdown() override;
  base::Error WriteData(const base::Context& ctx, const Batch& records) override;

  void CreateBasicMetrics();
  const std::vector<std::shared_ptr<PrometheusMetric>>& Metrics() const { return allMetrics; }
  const PrometheusConf* Conf() const { return conf.get(); }
  int Port() const { return listener_ ? listener_->Port() : 0; }

 private:
  void initBaseMetrics();
  void InitCustomMetrics();
  void processMetric(PrometheusMetric& m, const AnalyticsRecord& r);
  void observeLatencyMetrics(PrometheusMetric& m, const AnalyticsRecord& r,
                             const std::vector<std::string>& values);
  void observeHistogramMetric(PrometheusMetric& m, const AnalyticsRecord& r, double value,
                              const std::vector<std::string>& values);

  std::shared_ptr<PrometheusConf> conf;
  std::vector<std::shared_ptr<PrometheusMetric>> allMetrics;
  std::mutex mu_;
  std::unique_ptr<PromListener> listener_;
};

}  // namespace norq::analytics::ulvos::exporters
