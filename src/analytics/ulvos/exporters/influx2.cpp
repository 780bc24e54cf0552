/*
 * Exports analytics records to an InfluxDB 2.x bucket through a client that queues points and
 * sends them in the background. Init loads the settings, starts the client, checks readiness,
 * finds the organization, creates or looks up the bucket, and names the write target last.
 * WriteData turns records into lines and queues them. Unless flushing is configured, its success
 * means queued, not stored, and later losses appear in the client's log and count. Shutdown
 * flushes before it closes the client.
 */
#include "analytics/ulvos/exporters/influx2.h"

#include "analytics/analytics_record.h"
#include "analytics/logger/log.h"
#include "analytics/ulvos/exporters/influx_point.h"
#include "analytics/ulvos/ulvo_conf.h"
#include "analytics/ulvos/ulvo_env.h"
#include "base/gofmt.h"
#include "encoding/json/string_codec.h"

namespace norq::analytics::ulvos::exporters {

std::string Influx2Ulvo::GetEnvPrefix() const { return conf_ ? conf_->EnvPrefix : ""; }

// Builds the JSON by hand. The configured strings all pass through quoted, so a quote or backslash
// in a bucket name cannot break the document.
base::Error Influx2Ulvo::createBucket(const base::Context& ctx, const std::string& orgID) {
  auto quoted = [](const std::string& s) {
    std::string out;
    encoding::json::AppendQuoted(out, s, true);
    return out;
  };
  std::string body = "{\"description\":" + quoted(conf_->NewBucketConfig.Description) +
                     ",\"name\":" + quoted(conf_->BucketName) + ",\"orgID\":" + quoted(orgID) +
                     ",\"retentionRules\":[";
  bool first = true;
  for (const RetentionRule& r : conf_->NewBucketConfig.RetentionRules) {
    if (!first) body += ",";
    first = false;
    body += "{\"everySeconds\":" + std::to_string(r.EverySeconds) +
            ",\"shardGroupDurationSeconds\":" + std::to_string(r.ShardGroupDurationSeconds) +
            ",\"type\":" + quoted(r.Type) + "}";
  }
  body += "],\"rp\":\"\",\"schemaType\":\"implicit\"}";
  return client_->CreateBucket(ctx, body);
}

base::Error Influx2Ulvo::Init(const reflect::Dynamic& settings) {
  log_ = analytics::logger::Log().WithField("prefix", "influx2-ulvo");
  conf_ = std::make_shared<Influx2Conf>();
  if (base::Error err = loadUlvoConf(*this, log_, settings, conf_.get(), kInflux2UlvoDefaultEnv)) {
    return err;
  }
  // This context has no deadline of its own. The guard below cancels it on each way out of Init,
  // the early error returns included.
  auto [ctx, cancel] = base::WithCancel(base::Background());
  struct Cancel {
    base::CancelFunc f;
    ~Cancel() { f(); }
  } done{cancel};
  client_ = std::make_unique<Influx2Client>(conf_->Addr, conf_->Token, log_);
  std::string status;
  if (base::Error err = client_->Ready(ctx, &status)) return err;
  if (status != "ready") return base::Errorf("InfluxDB2 server is not ready: %s", status);
  std::string orgID;
  if (base::Error err = client_->FindOrganization(ctx, conf_->OrgName, &orgID)) {
    return base::Errorf("error looking up InfluxDB2 organization: %v", err);
  }
  log_.Debugf("InfluxDB2 found organization for name %s with ID: %s", conf_->OrgName, orgID);
  bool created = false;
  if (conf_->CreateMissingBucket) {
    if (base::Error err = createBucket(ctx, orgID)) {
      // A failed creation does not end Init, because the bucket may simply exist already. The
      // look-up below decides: if it fails too, its error is the one returned.
      log_.Debug("unable to create InfluxDB2 bucket (if missing): " + err.Message());
    } else {
      created = true;
      log_.Info("created missing InfluxDB2 bucket: " + conf_->BucketName);
    }
  }
  if (!created) {
    if (base::Error err = client_->FindBucket(ctx, conf_->BucketName)) {
      return base::Errorf("error looking up InfluxDB2 bucket: %v", err);
    }
    log_.Info("using existing InfluxDB2 bucket: " + conf_->BucketName);
  }
  // The client reads the target when it sends, so it must be set before WriteData queues the first
  // point. The background sender is already running by now but has nothing to send.
  client_->SetTarget(conf_->OrgName, conf_->BucketName);
  log_.Debug("InfluxDB2 CS: " + conf_->Addr);
  // append, not +: GCC 12 at -O2 warns falsely (-Warray-bounds) on + here.
  log_.Info(GetName().append(" Initialized"));
  return {};
}

base::Error Influx2Ulvo::WriteData(const base::Context& ctx, const Batch& records) {
  log_.Debug("Attempting to write " + std::to_string(records.size()) + " records...");
  if (!client_) return base::New("influxdb2: WriteData before a successful Init");
  const std::vector<std::string> tags(conf_->Tags.begin(), conf_->Tags.end());
  const std::vector<std::string> fields(conf_->Fields.begin(), conf_->Fields.end());
  for (const reflect::Dynamic& element : records) {
    const AnalyticsRecord* r = element.As<AnalyticsRecord>();
    std::string line;
    // The timestamp is fixed here, before queuing, so a line that is retried later keeps its time.
    // An element of another type takes the same skip path as a record influxLine refuses.
    base::Error err = r ? influxLine(*r, tags, fields, true, base::Time::Now(), &line)
                        : base::New("not an analytics record");
    if (err) {
      log_.Error("influxdb2: skipping a record: " + err.Message());
      continue;
    }
    client_->WritePoint(std::move(line));
  }
  // Flush works on the client's whole queue, so its error can also concern points from earlier or
  // concurrent WriteData calls.
  if (conf_->Flush) {
    if (base::Error err = client_->Flush(ctx)) {
      log_.Error("influxdb2: flushing the batch failed: " + err.Message());
      return err;
    }
  }
  log_.Info("Purged " + std::to_string(records.size()) + " records...");
  return {};
}

// The flush must come before Close, which drops whatever is still queued. It has no deadline from
// the caller, but the client limits it to MaxRetryTime, 180 seconds by default.
base::Error Influx2Ulvo::Shutdown() {
  if (!client_) return {};
  base::Error err = client_->Flush(base::Background());
  client_->Close();
  if (err) log_.Error("influxdb2: flushing at shutdown failed: " + err.Message());
  return err;
}

}  // namespace norq::analytics::ulvos::exporters
