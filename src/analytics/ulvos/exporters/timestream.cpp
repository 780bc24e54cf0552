/*
 * Writes analytics records to Timestream in chunks. Init has to succeed first: it loads the
 * settings, insists on at least one measure and one dimension, and builds the write client.
 * WriteData then pulls chunks from an iterator that maps elements only when asked, so one chunk of
 * mapped records is held at a time, and makes one client call per non-empty chunk. The first call
 * that fails is logged and its error ends the loop.
 */
#include "analytics/ulvos/exporters/timestream.h"

#include "analytics/analytics_record.h"
#include "analytics/logger/log.h"
#include "analytics/ulvos/exporters/timestream_map.h"
#include "analytics/ulvos/ulvo_env.h"
#include "base/gofmt.h"
#include "reflect/go_format.h"

namespace norq::analytics::ulvos::exporters {

namespace {

constexpr int kTimestreamMaxAttempts = 10;
constexpr int64_t kTimestreamDefaultTimeout = 30;
const base::Duration kTimestreamResponseHeaderTimeout = base::kSecond * 20;
const base::Duration kTimestreamTLSHandshakeTimeout = base::kSecond * 10;
const base::Duration kTimestreamIdleConnTimeout = base::kSecond * 90;
constexpr int kTimestreamMaxIdleConns = 100;

}  // namespace

// config is null until Init runs, so the prefix is empty before then.
std::string TimestreamUlvo::GetEnvPrefix() const { return config ? config->EnvPrefix : ""; }

base::Error TimestreamUlvo::Init(const reflect::Dynamic& settings) {
  // Has to exist before loadUlvoConf runs: that gets the raw pointer to fill as well as *this,
  // whose GetEnvPrefix reads the same object.
  config = std::make_shared<TimestreamUlvoConf>();
  log_ = analytics::logger::Log().WithField("prefix", "timestream-ulvo");
  if (base::Error err =
          loadUlvoConf(*this, log_, settings, config.get(), kTimestreamUlvoDefaultEnv)) {
    return err;
  }
  // One empty list is enough to fail, and it does so before any AWS configuration is loaded.
  if (config->Measures.empty() || config->Dimensions.empty()) {
    return base::New(R"(missing "measures" or "dimensions" in ulvo configuration)");
  }
  if (base::Error err = NewTimestreamWriter(&client)) {
    log_.Fatal("Failed to create timestream client: " + err.Message());
    return err;
  }
  // append, not +: GCC 12 at -O2 warns falsely (-Warray-bounds) on + here.
  log_.Info(GetName().append(" Initialized"));
  return {};
}

base::Error TimestreamUlvo::NewTimestreamWriter(
    std::unique_ptr<TimestreamWriteRecordsAPI>* out) const {
  // A setting of 5 gives 5 seconds; 0 or -1 gives 30. The same period bounds the dial and spaces
  // the keep-alive probes below.
  const int64_t seconds = GetTimeout() > 0 ? GetTimeout() : kTimestreamDefaultTimeout;
  httpclient::Options http;
  http.timeout = base::kSecond * seconds;
  http.max_attempts = kTimestreamMaxAttempts;
  // The transport: connecting bounded by the time-out, with keep-alive
  // probes at the same period; the TLS handshake and the answer's head
  // bounded on their own; idle connections kept for later batches. Proxies
  // come from the environment and HTTP/2 is used when the service offers
  // it (the HTTP client's ways); no request asks for "100 Continue", so
  // there is no wait for one.
  http.dial_timeout = http.timeout;
  http.keep_alive = http.timeout;
  http.tls_handshake_timeout = kTimestreamTLSHandshakeTimeout;
  http.response_header_timeout = kTimestreamResponseHeaderTimeout;
  http.max_idle_conns = kTimestreamMaxIdleConns;
  http.idle_conn_timeout = kTimestreamIdleConnTimeout;
  cloud::aws::LoadOptions options;
  options.Region = config->AWSRegion;
  options.HTTP = httpclient::Client(http);
  cloud::aws::Config cfg;
  // On failure *out keeps what it held, so a caller that passed an empty pointer still has one.
  if (base::Error err = cloud::aws::LoadConfig(options, &cfg)) return err;
  *out = std::make_unique<TimestreamWriteClient>(std::move(cfg));
  return {};
}

std::pair<TimestreamInputIterator, bool> TimestreamUlvo::BuildTimestreamInputIterator(
    const Batch& records) const {
  const int64_t n = static_cast<int64_t>(records.size());
  constexpr int64_t size = static_cast<int64_t>(kTimestreamBatchSize);
  // Division rounded up: 100 records give 199 / 100 = 1 batch, 101 give 200 / 100 = 2, none give
  // 0.
  const int64_t batches = (n + size - 1) / size;
  // The counter starts at -1 because each call steps it first, so the first call yields batch 0.
  // The lambda also holds this, so the exporter must outlive the iterator, just as records must.
  auto next = [this, &records, n, batches, i = int64_t(-1)]() mutable {
    ++i;
    std::vector<TimestreamRecord> out;
    // With 101 records, batch 1 runs from 100 to Min(200, 101), a single element.
    for (int64_t at = i * size; at < Min(i * size + size, n); ++at) {
      const AnalyticsRecord* r = records[static_cast<size_t>(at)].As<AnalyticsRecord>();
      // A skipped element leaves its batch shorter; it is not filled up from the next one, so
      // batch borders depend on positions alone.
      if (r == nullptr) {
        log_.WithField("record", base::Sprintf("%v", records[static_cast<size_t>(at)]))
            .Error("Skipped an element that is not an analytics record");
        continue;
      }
      out.push_back(MapAnalyticRecord2TimestreamMultimeasureRecord(*config, *r));
    }
    // With 2 batches this is true for batch 0 (0 < 1) and false for batch 1.
    return std::make_pair(std::move(out), i < batches - 1);
  };
  return {next, n > 0};
}

base::Error TimestreamUlvo::WriteData(const base::Context& ctx, const Batch& records) {
  log_.Debug("Attempting to write " + std::to_string(records.size()) + " records...");
  // The client is the last thing Init sets up, so while it is null config may be null as well; the
  // check precedes every use of either.
  if (!client) return base::New("timestream: WriteData before a successful Init");
  auto [next, more] = BuildTimestreamInputIterator(records);
  while (more) {
    TimestreamWriteRecordsInput input;
    input.DatabaseName = config->DatabaseName;
    input.TableName = config->TableName;
    // This also updates the loop condition, so the continue below still ends the loop after a last
    // batch with nothing in it.
    std::tie(input.Records, more) = next();
    // A batch made only of skipped elements has nothing to send; the
    // service would refuse an empty list.
    if (input.Records.empty()) continue;
    if (base::Error err = client->WriteRecords(ctx, input)) {
      // The rejection sits inside a wrapped error, hence the search. Only the first reason is
      // logged; the returned error keeps the whole list.
      if (const auto* rejected = base::As<RejectedRecordsException>(err)) {
        if (rejected->RejectedRecords.empty()) {
          log_.Errorf("Error writing data to Timestream %v: %v", rejected->Message(),
                      "no rejected record was listed");
        } else if (rejected->RejectedRecords.front().Reason.empty()) {
          log_.Errorf("Error writing data to Timestream %v: %v", rejected->Message(),
                      "the first rejected record gave no reason");
        } else {
          log_.Errorf("Error writing data to Timestream %v: %v", rejected->Message(),
                      rejected->RejectedRecords.front().Reason);
        }
      } else {
        log_.Errorf("Error writing data to Timestream %+v", err);
      }
      return err;
    }
  }
  // Counts the elements handed in, skipped ones included.
  log_.Info("Purged " + std::to_string(records.size()) + " records...");
  return {};
}

}  // namespace norq::analytics::ulvos::exporters
