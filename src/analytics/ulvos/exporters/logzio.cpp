/*
 * Turns each analytics record into a flat JSON event and queues it with a LogzioSender, which
 * delivers it later on its own thread. Init lays the settings over the defaults and has
 * NewLogzioClient check them and start the sender; WriteData refuses to run without one. Success
 * from WriteData therefore means queued on disk, not received by the service.
 */
#include "analytics/ulvos/exporters/logzio.h"

#include <cstdlib>

#include "analytics/analytics_record.h"
#include "analytics/logger/log.h"
#include "analytics/ulvos/ulvo_conf.h"
#include "analytics/ulvos/ulvo_env.h"
#include "base/gofmt.h"
#include "encoding/json/string_codec.h"
#include "logger/mask.h"
#include "reflect/go_format.h"

namespace norq::analytics::ulvos::exporters {

namespace {

// Appends one member and decides on the comma by comparing the whole buffer with "{", so out must
// start as exactly that. The key is not escaped and has to be a plain literal.
void Member(std::string* out, const char* key, std::string_view text) {
  *out += *out == "{" ? "\"" : ",\"";
  *out += key;
  *out += "\":";
  encoding::json::AppendQuoted(*out, text, true);
}

// Numbers go out unquoted: "{" becomes {"response_code":200 and the next member then starts with a
// comma.
void Member(std::string* out, const char* key, int64_t n) {
  *out += *out == "{" ? "\"" : ",\"";
  *out += key;
  *out += "\":" + std::to_string(n);
}

}  // namespace

LogzioUlvoConfig NewLogzioUlvoConfig() {
  LogzioUlvoConfig c;
  c.CheckDiskSpace = true;
  c.DiskThreshold = 98;
  c.DrainDuration = "3s";
  const char* tmp = std::getenv("TMPDIR");
  // The timestamp gives each call a new directory name, so a queue that should be picked up again
  // after a restart needs a fixed queue_dir in the settings.
  c.QueueDir = base::Sprintf("%s%s%s%s%d", tmp && *tmp ? tmp : "/tmp", "/", "logzio-buffer", "/",
                             base::Time::Now().UnixNano());
  c.URL = kLogzioDefaultURL;
  return c;
}

// The settings are checked before LogzioSender::New, which creates the queue directory and starts
// a thread, so a rejected configuration leaves neither behind.
base::Error NewLogzioClient(const LogzioUlvoConfig& conf, std::unique_ptr<LogzioSender>* out) {
  if (conf.Token.empty()) return base::New("token is required");
  base::Duration drain;
  if (base::Error err = base::ParseDuration(conf.DrainDuration, &drain)) {
    return base::Errorf("failed to parse drain_duration: %s", err.Message());
  }
  if (conf.DiskThreshold > 100) {
    return base::Errorf("threshold has to be between %d and %d", int64_t(0), int64_t(100));
  }
  LogzioSenderOptions o;
  o.CheckDiskSpace = conf.CheckDiskSpace;
  o.DiskThreshold = conf.DiskThreshold;
  o.DrainInterval = drain;
  o.Debug = stderr;
  o.QueueDir = conf.QueueDir;
  o.URL = conf.URL;
  if (base::Error err = LogzioSender::New(conf.Token, o, out)) {
    return base::Errorf("failed to create new logzio sender: %s", err.Message());
  }
  return {};
}

// A line feed inside raw_request or raw_response has to leave here escaped, as JSON strings
// require: the sender stores one event per line and cuts its request bodies at line feeds.
std::string logzioEvent(const AnalyticsRecord& r) {
  std::string e = "{";
  Member(&e, "@timestamp", r.TimeStamp.FormatRFC3339Nano());
  Member(&e, "http_method", r.Method);
  Member(&e, "request_uri", r.Path);
  Member(&e, "response_code", r.ResponseCode);
  Member(&e, "api_key", r.APIKey);
  Member(&e, "api_version", r.APIVersion);
  Member(&e, "api_name", r.APIName);
  Member(&e, "api_id", r.APIID);
  Member(&e, "org_id", r.OrgID);
  Member(&e, "oauth_id", r.OauthID);
  Member(&e, "raw_request", r.RawRequest);
  Member(&e, "request_time_ms", r.RequestTime);
  Member(&e, "raw_response", r.RawResponse);
  Member(&e, "ip_address", r.IPAddress);
  return e + "}";
}

std::string LogzioUlvo::GetEnvPrefix() const { return config_ ? config_->EnvPrefix : ""; }

base::Error LogzioUlvo::Init(const reflect::Dynamic& settings) {
  config_ = std::make_shared<LogzioUlvoConfig>(NewLogzioUlvoConfig());
  log_ = analytics::logger::Log().WithField("prefix", "logzio-ulvo");
  if (base::Error err = loadUlvoConf(*this, log_, settings, config_.get(), kLogzioUlvoDefaultEnv)) {
    return err;
  }
  // Only this copy is masked, since config_ must keep the real token for NewLogzioClient below.
  LogzioUlvoConfig shown = *config_;
  shown.Token = ::norq::logger::MaskKey(shown.Token);
  log_.Debugf("Initializing %s with the following configuration: %+v", GetName(), shown);
  if (base::Error err = NewLogzioClient(*config_, &sender_)) return err;
  // append, not +: GCC 12 at -O2 warns falsely (-Warray-bounds) on + here.
  log_.Info(GetName().append(" Initialized"));
  return {};
}

base::Error LogzioUlvo::WriteData(const base::Context&, const Batch& records) {
  log_.Debug("Attempting to write " + std::to_string(records.size()) + " records...");
  if (!sender_) return base::New("logzio: WriteData before a successful Init");
  int64_t skipped = 0, unqueued = 0;
  base::Error first;
  for (const reflect::Dynamic& element : records) {
    const AnalyticsRecord* r = element.As<AnalyticsRecord>();
    if (r == nullptr) {
      ++skipped;
      continue;
    }
    // An event that cannot be queued does not stop the rest; the first error stands for all of
    // them in the result.
    if (base::Error err = sender_->Send(logzioEvent(*r))) {
      if (++unqueued == 1) first = err;
    }
  }
  if (skipped > 0) log_.Warnf("skipped %d elements that are not analytics records", skipped);
  // Events the sender did not queue are lost unless the caller keeps them.
  if (unqueued > 0) {
    // The total is the whole batch, skipped elements included: 10 elements with 1 skipped and 2
    // unqueued give "2 of 10".
    return base::Errorf("logzio: %d of %d events not queued: %w", unqueued, int64_t(records.size()),
                        first);
  }
  log_.Info("Purged " + std::to_string(records.size()) + " records...");
  return {};
}

}  // namespace norq::analytics::ulvos::exporters
