/*
 * Turns analytics records into Prometheus counters and histograms that an in-process listener
 * offers for scraping. Init loads the settings, binds the listener, registers the built-in and
 * custom metrics and then starts serving. WriteData collects each batch in maps inside the metrics
 * and calls Expose at the end, which moves the totals into the registered vectors; without
 * aggregation, histogram values go to their vector at once. The list of metrics and their maps are
 * shared state, which Init, WriteData and Shutdown touch under mu_.
 */
#include "analytics/ulvos/exporters/prometheus.h"

#include <algorithm>
#include <set>

#include "analytics/analytics_record.h"
#include "analytics/logger/log.h"
#include "analytics/ulvos/ulvo_env.h"
#include "encoding/json/decode.h"

namespace norq::analytics::ulvos::exporters {

namespace {

// Builds the map key under which Inc and Observe collect: {"200", "api1"} becomes "200--api1". The
// values are also stored next to the counts, so the key is not split up again.
std::string Join(const std::vector<std::string>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += "--";
    out += values[i];
  }
  return out;
}

// Shows the last four characters of a longer key, so "abcdefgh" becomes "****efgh". A key of four
// characters or fewer would be shown whole that way and is replaced by "--".
std::string obfuscateAPIKey(const std::string& key) {
  if (key.size() > 4) return "****" + key.substr(key.size() - 4);
  return "--";
}

// Leaves Buckets empty, so a histogram made here gets the default buckets in InitVec. Nothing is
// registered yet.
std::shared_ptr<PrometheusMetric> Base(const char* name, const char* type, const char* help,
                                       std::initializer_list<std::string> labels) {
  auto m = std::make_shared<PrometheusMetric>();
  m->Name = name;
  m->MetricType = type;
  m->Help = help;
  m->Labels = reflect::Slice<std::string>(std::vector<std::string>(labels));
  return m;
}

// The entry for an error about one record: its identifiers only, since
// label values and the record itself may hold API keys.
::norq::logger::Entry RecordLog(const ::norq::logger::Entry& log, const AnalyticsRecord& r) {
  return log.WithField("api_id", r.APIID).WithField("org_id", r.OrgID).WithField("path", r.Path);
}

base::Error InvalidType(const std::string& type) {
  return base::New("invalid metric type:" + type);
}

}  // namespace

const std::vector<double>& prometheusDefaultBuckets() {
  // Allocated once and never freed, so the reference stays valid even while static objects are
  // destroyed at exit. The bounds must stay in increasing order, or InitVec refuses each histogram
  // that relies on them.
  static const auto* buckets = new std::vector<double>{
      1,  2,  5,   7,   10,  15,  20,  25,   30,   40,   50,    60,    70,
      80, 90, 100, 200, 300, 400, 500, 1000, 2000, 5000, 10000, 30000, 60000};
  return *buckets;
}

// Parses into a local slice first, so text that cannot be read leaves the present metrics as they
// were. The target is a plain slice and not *this, which keeps the decoder from coming back here
// through UnmarshalJSON.
base::Error CustomMetrics::Set(std::string_view text) {
  reflect::Slice<PrometheusMetric> metrics;
  if (base::Error err = encoding::json::Unmarshal(text, &metrics)) return err;
  static_cast<reflect::Slice<PrometheusMetric>&>(*this) = std::move(metrics);
  return {};
}

base::Error CustomMetrics::UnmarshalJSON(std::string_view data) { return Set(data); }

// Puts "type" first and exactly once: {"api", "type"} becomes {"type", "api"}. Observe puts the
// type value at the front, so the label has to stand there too. Running it again changes nothing.
void PrometheusMetric::ensureLabels() {
  std::vector<std::string> labels{"type"};
  for (const std::string& l : Labels) {
    if (l != "type") labels.push_back(l);
  }
  Labels = reflect::Slice<std::string>(std::move(labels));
}

// Creates the vector and registers it with the default registry. The vector is stored and enabled
// set only after registration succeeds; until then processMetric passes the metric over. Any other
// metric type is an error.
base::Error PrometheusMetric::InitVec() {
  if (MetricType == "counter") {
    auto vec = std::make_shared<PromCounterVec>(
        Name, Help, std::vector<std::string>(Labels.begin(), Labels.end()));
    // Counts collected for an earlier vector must not flow into the new one.
    counterMap.clear();
    if (base::Error err = PromRegistry::Default().Register(vec)) return err;
    counterVec = std::move(vec);
    enabled = true;
    return {};
  }
  if (MetricType == "histogram") {
    ensureLabels();
    std::vector<double> buckets(Buckets.begin(), Buckets.end());
    if (buckets.empty()) buckets = prometheusDefaultBuckets();
    for (size_t i = 1; i < buckets.size(); ++i) {
      // Written as a negated "less than" so that equal bounds and NaN are refused as well: {5, 5}
      // fails just as {10, 5} does.
      if (!(buckets[i - 1] < buckets[i])) {
        return base::New("histogram buckets must be in increasing order: " +
                         promFloat(buckets[i - 1]) + " >= " + promFloat(buckets[i]));
      }
    }
    auto vec = std::make_shared<PromHistogramVec>(
        Name, Help, std::vector<std::string>(Labels.begin(), Labels.end()), std::move(buckets));
    histogramMap.clear();
    if (base::Error err = PromRegistry::Default().Register(vec)) return err;
    histogramVec = std::move(vec);
    enabled = true;
    return {};
  }
  return InvalidType(MetricType);
}

// Returns the values in the order of Labels, as the vectors match values to labels by position.
// Some labels have two names, such as "code" and "response_code".
std::vector<std::string> PrometheusMetric::GetLabelsValues(const AnalyticsRecord& r) const {
  std::vector<std::string> values;
  // "type" has no branch below, so a histogram's result lacks it and Observe supplies it.
  for (const std::string& label : Labels) {
    if (label == "host")
      values.push_back(r.Host);
    else if (label == "method")
      values.push_back(r.Method);
    else if (label == "path")
      values.push_back(r.Path);
    else if (label == "code" || label == "response_code")
      values.push_back(std::to_string(r.ResponseCode));
    else if (label == "api_key" || label == "key")
      values.push_back(ObfuscateAPIKeys ? obfuscateAPIKey(r.APIKey) : r.APIKey);
    else if (label == "time_stamp")
      values.push_back(r.TimeStamp.String());
    else if (label == "api_version")
      values.push_back(r.APIVersion);
    else if (label == "api_name")
      values.push_back(r.APIName);
    else if (label == "api" || label == "api_id")
      values.push_back(r.APIID);
    else if (label == "org_id")
      values.push_back(r.OrgID);
    else if (label == "client_id" || label == "oauth_id")
      values.push_back(r.OauthID);
    else if (label == "request_time")
      values.push_back(std::to_string(r.RequestTime));
    else if (label == "latency_total")
      values.push_back(std::to_string(r.Latency.Total));
    else if (label == "latency_upstream")
      values.push_back(std::to_string(r.Latency.Upstream));
    else if (label == "latency_gateway")
      values.push_back(std::to_string(r.Latency.Gateway));
    else if (label == "ip_address")
      values.push_back(r.IPAddress);
    else if (label == "alias")
      values.push_back(r.Alias);
    else if (label == "mcp_method")
      values.push_back(r.MCPStats.JSONRPCMethod);
    else if (label == "mcp_primitive_type")
      values.push_back(r.MCPStats.PrimitiveType);
    else if (label == "mcp_primitive_name")
      values.push_back(r.MCPStats.PrimitiveName);
  }
  return values;
}

base::Error PrometheusMetric::Inc(const std::vector<std::string>& values) {
  if (MetricType != "counter") return InvalidType(MetricType);
  // A new combination starts at 0 and is then raised like a known one, so two records with code
  // 200 for api1 leave one entry with count 2. The vector sees nothing until Expose.
  auto [it, added] = counterMap.try_emplace(Join(values), counterStruct{values, 0});
  ++it->second.count;
  return {};
}

// Makes sure that a type value leads the label values. {"upstream", "api1"} keeps its type, while
// {"api1"} becomes {"total", "api1"}. The values are taken by copy because they are rearranged
// here.
base::Error PrometheusMetric::Observe(double value, std::vector<std::string> values) {
  if (MetricType != "histogram") return InvalidType(MetricType);
  std::string type = "total";
  if (!values.empty() &&
      (values[0] == "total" || values[0] == "upstream" || values[0] == "gateway")) {
    type = values[0];
    values.erase(values.begin());
  }
  values.insert(values.begin(), type);
  // With aggregation only the sum and the number of hits are kept until Expose; otherwise the
  // value goes straight to the vector.
  if (aggregatedObservations) {
    auto [it, added] = histogramMap.try_emplace(Join(values), histogramCounter{0, 0, values});
    it->second.totalRequestTime += value;
    ++it->second.hits;
    return {};
  }
  if (!histogramVec) return base::New("histogram vector is nil");
  return histogramVec->Observe(values, value);
}

// Moves what has been collected into the vectors. One failing entry does not hold up the others:
// the loop goes on and the first error is returned. The map is emptied in either case, so that no
// count is added twice by the next call.
base::Error PrometheusMetric::Expose() {
  base::Error first;
  if (MetricType == "counter") {
    for (const auto& [key, c] : counterMap) {
      base::Error err =
          counterVec ? counterVec->Add(c.labelValues, double(c.count)) : base::Error();
      if (err && !first) first = err;
    }
    counterMap.clear();
    return first;
  }
  if (MetricType == "histogram") {
    // Without aggregation the values already reached the vector in Observe.
    if (!aggregatedObservations) return {};
    for (const auto& [key, h] : histogramMap) {
      // The mean enters the histogram as a single observation: 100 and 300 under the same labels
      // become one 200. hits is at least 1, since Observe raises it whenever it adds an entry.
      base::Error err =
          histogramVec ? histogramVec->Observe(h.labelValues, h.totalRequestTime / double(h.hits))
                       : base::Error();
      if (err && !first) first = err;
    }
    histogramMap.clear();
    return first;
  }
  return InvalidType(MetricType);
}

// Only fills allMetrics; initBaseMetrics later filters and registers the list, so this has to run
// before Init for the built-in metrics to exist.
void PrometheusUlvo::CreateBasicMetrics() {
  allMetrics.push_back(
      Base("vorl_http_status", "counter", "HTTP status codes per API", {"code", "api"}));
  allMetrics.push_back(Base("vorl_http_status_per_path", "counter",
                            "HTTP status codes per API path and method",
                            {"code", "api", "path", "method"}));
  auto perKey =
      Base("vorl_http_status_per_key", "counter", "HTTP status codes per API key", {"code", "key"});
  // The scrape endpoint has no authentication: keys never appear whole.
  perKey->ObfuscateAPIKeys = true;
  allMetrics.push_back(perKey);
  allMetrics.push_back(Base("vorl_http_status_per_oauth_client", "counter",
                            "HTTP status codes per oAuth client id", {"code", "client_id"}));
  allMetrics.push_back(
      Base("vorl_latency", "histogram",
           "Latency added by Vorl, Total Latency, upstream latency, and gateway latency per API",
           {"type", "api"}));
}

// Before Init there is no configuration, and the prefix is empty.
std::string PrometheusUlvo::GetEnvPrefix() const { return conf ? conf->EnvPrefix : ""; }

base::Error PrometheusUlvo::Init(const reflect::Dynamic& settings) {
  conf = std::make_shared<PrometheusConf>();
  log_ = analytics::logger::Log().WithField("prefix", "prometheus-ulvo");
  if (base::Error err =
          loadUlvoConf(*this, log_, settings, conf.get(), kPrometheusUlvoDefaultEnv)) {
    return err;
  }
  if (conf->Path.empty()) conf->Path = "/metrics";
  if (conf->Addr.empty()) return base::New("Prometheus listen_addr not set");
  // The address is bound before any metric is registered, so an address that cannot be used ends
  // Init with the registry untouched.
  auto listener = std::make_unique<PromListener>();
  if (base::Error err = listener->Listen(conf->Addr, conf->Path)) {
    log_.Error("Prometheus listener failed: " + err.Message());
    return err;
  }
  {
    std::lock_guard lock(mu_);
    initBaseMetrics();
    InitCustomMetrics();
  }
  log_.Info("Starting prometheus listener on:" + conf->Addr);
  listener_ = std::move(listener);
  // Serving starts after registration, so the metrics are in place when the first scrape is
  // answered. The callback captures nothing and takes a fresh log entry, so it does not depend on
  // this object still being alive.
  listener_->Serve([](const base::Error& err) {
    analytics::logger::Log()
        .WithField("prefix", "prometheus-ulvo")
        .Error("Prometheus listener stopped: " + err.Message());
  });
  log_.Info(GetName() + " Initialized");
  return {};
}

// The listener stops first, then the vectors leave the shared registry, which would otherwise go
// on holding them. Clearing enabled makes processMetric ignore the metrics from then on. A missing
// listener, as after a failed Init, is allowed.
base::Error PrometheusUlvo::Shutdown() {
  if (listener_) listener_->Stop();
  std::lock_guard lock(mu_);
  for (const auto& m : allMetrics) {
    if (m->counterVec) PromRegistry::Default().Unregister(m->counterVec.get());
    if (m->histogramVec) PromRegistry::Default().Unregister(m->histogramVec.get());
    m->enabled = false;
  }
  return {};
}

// Drops the metrics named in DisabledMetrics before they reach the registry. One that cannot be
// registered is logged and stays in the list, where processMetric skips it because it is not
// enabled. The caller holds mu_.
void PrometheusUlvo::initBaseMetrics() {
  const std::set<std::string> disabled(conf->DisabledMetrics.begin(), conf->DisabledMetrics.end());
  std::vector<std::shared_ptr<PrometheusMetric>> kept;
  for (auto& m : allMetrics) {
    if (disabled.count(m->Name) > 0) continue;
    m->aggregatedObservations = conf->AggregateObservations;
    if (base::Error err = m->InitVec()) log_.Error(err.Message());
    kept.push_back(m);
  }
  allMetrics = std::move(kept);
}

void PrometheusUlvo::InitCustomMetrics() {
  for (const PrometheusMetric& def : conf->CustomMetrics) {
    // Works on a copy, since InitVec may reorder the labels and the configuration should keep what
    // was read.
    auto m = std::make_shared<PrometheusMetric>(def);
    m->aggregatedObservations = conf->AggregateObservations;
    if (base::Error err = m->InitVec()) {
      log_.Error("there was an error initialising custom prometheus metric " + m->Name +
                 " error:" + err.Message());
      // Unlike a built-in metric, a custom one that fails is left out of the list; the remaining
      // ones are still tried.
      continue;
    }
    log_.Info("added custom prometheus metric:" + m->Name);
    allMetrics.push_back(m);
  }
}

base::Error PrometheusUlvo::WriteData(const base::Context& ctx, const Batch& records) {
  log_.Debug("Attempting to write " + std::to_string(records.size()) + " records...");
  if (!conf) return base::New("prometheus: WriteData before a successful Init");
  // Metrics no one can scrape any more are records lost: the caller keeps
  // them (the listener logged why it stopped).
  if (base::Error err = listener_ ? listener_->Failure() : base::Error()) {
    return base::Errorf("prometheus: the scrape listener stopped: %w", err);
  }
  std::lock_guard lock(mu_);
  for (size_t i = 0; i < records.size(); ++i) {
    // Checked before each record, so a batch whose deadline has passed stops early and returns an
    // error; i is the number of records already gone through.
    if (ctx.IsDone()) {
      log_.Warn("Purged " + std::to_string(i) + " of " + std::to_string(records.size()) +
                " because of timeout.");
      return base::New("prometheus ulvo couldn't write all the analytics records");
    }
    const AnalyticsRecord* found = records[i].As<AnalyticsRecord>();
    // A foreign element is skipped without failing the batch, though the closing log line still
    // counts it.
    if (found == nullptr) {
      log_.Warn("skipped an element that is not an analytics record");
      continue;
    }
    // The batch is const, and the path may be replaced for the labels, so the change is made on a
    // copy. All untracked paths share the value "unknown", which keeps them from creating a time
    // series each.
    AnalyticsRecord r = *found;
    if (!conf->TrackAllPaths && !r.TrackPath) r.Path = "unknown";
    for (auto& m : allMetrics) processMetric(*m, r);
  }
  // Runs once per batch, after all records are collected. An error here is logged with the
  // metric's name and does not fail the batch, so the other metrics are still exposed.
  for (auto& m : allMetrics) {
    if (base::Error err = m->Expose()) {
      log_.WithField("metric_type", m->MetricType)
          .WithField("metric_name", m->Name)
          .Error("error writing prometheus metric:" + err.Message());
    }
  }
  log_.Info("Purged " + std::to_string(records.size()) + " records...");
  return {};
}

// Routes one record to one metric. Disabled metrics are skipped, as are records without MCP data
// when the metric is MCPOnly.
void PrometheusUlvo::processMetric(PrometheusMetric& m, const AnalyticsRecord& r) {
  if (!m.enabled || (m.MCPOnly && !r.MCPStats.IsMCP)) return;
  log_.Debug("Processing metric:" + m.Name);
  const std::vector<std::string> values = m.GetLabelsValues(r);
  if (m.MetricType == "counter") {
    if (!m.counterVec) return;
    if (base::Error err = m.Inc(values)) {
      RecordLog(log_, r)
          .WithField("metric_type", m.MetricType)
          .WithField("metric_name", m.Name)
          .Error("error incrementing prometheus metric value:" + err.Message());
    }
  } else if (m.MetricType == "histogram") {
    if (!m.histogramVec) return;
    // The name alone decides: this metric gets three observations per record, while other
    // histograms get RequestTime only.
    if (m.Name == "vorl_latency") {
      observeLatencyMetrics(m, r, values);
    } else {
      observeHistogramMetric(m, r, double(r.RequestTime), values);
    }
  } else {
    log_.Debug("trying to process an invalid prometheus metric type:" + m.MetricType);
  }
}

// One record gives three observations that differ in the type label. With times 120, 100 and 20
// for api1 they are 120 under {"total", "api1"}, 100 under {"upstream", "api1"} and 20 under
// {"gateway", "api1"}. Each is tried even if an earlier one failed.
void PrometheusUlvo::observeLatencyMetrics(PrometheusMetric& m, const AnalyticsRecord& r,
                                           const std::vector<std::string>& values) {
  const std::pair<const char*, int64_t> observations[] = {
      {"total", r.RequestTime}, {"upstream", r.Latency.Upstream}, {"gateway", r.Latency.Gateway}};
  for (const auto& [type, value] : observations) {
    std::vector<std::string> labelled{type};
    labelled.insert(labelled.end(), values.begin(), values.end());
    if (base::Error err = m.Observe(double(value), std::move(labelled))) {
      RecordLog(log_, r)
          .WithField("metric_type", m.MetricType)
          .WithField("metric_name", m.Name)
          .WithField("latency_type", type)
          .Error("error incrementing prometheus metric value:" + err.Message());
    }
  }
}

// Passes the values on without a type in front; Observe adds "total" when the first value is none
// of its type names.
void PrometheusUlvo::observeHistogramMetric(PrometheusMetric& m, const AnalyticsRecord& r,
                                            double value, const std::vector<std::string>& values) {
  if (base::Error err = m.Observe(value, values)) {
    RecordLog(log_, r)
        .WithField("metric_type", m.MetricType)
        .WithField("metric_name", m.Name)
        .Error("error incrementing prometheus metric value:" + err.Message());
  }
}

}  // namespace norq::analytics::ulvos::exporters
