/*
 * Turns analytics records into DogStatsD histogram samples of their request time. Init decodes the
 * settings, lets the environment override them, fills in defaults and has connect create the
 * client. WriteData then builds the tags of each record with dogstatsdTags and passes the sample
 * to the client, which sends or buffers it. Errors from single samples are gathered until the
 * batch is done and returned together with failures of the client's background thread. Init must
 * have succeeded before a batch with records is written.
 */
#include "analytics/ulvos/exporters/dogstatsd.h"

#include "analytics/analytics_record.h"
#include "analytics/logger/log.h"
#include "analytics/ulvos/ulvo_conf.h"
#include "analytics/ulvos/ulvo_env.h"
#include "base/gofmt.h"
#include "reflect/go_format.h"

namespace norq::analytics::ulvos::exporters {

namespace {

// Removes all slashes at the end: "/a//" becomes "/a", and "/" becomes the empty string.
std::string TrimTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

// Replaces the contents of out, so a caller can reuse one vector for many records. The default set
// keeps the path as recorded, while a configured "path" is trimmed: "/a/" gives "path:/a/" in the
// first case and "path:/a" in the second.
base::Error dogstatsdTags(const AnalyticsRecord& r, const std::vector<std::string>& names,
                          std::vector<std::string>* out) {
  out->clear();
  if (names.empty()) {
    *out = {"path:" + r.Path,
            "method:" + r.Method,
            base::Sprintf("response_code:%d", r.ResponseCode),
            "api_version:" + r.APIVersion,
            "api_name:" + r.APIName,
            "api_id:" + r.APIID,
            "org_id:" + r.OrgID,
            base::Sprintf("tracked:%t", r.TrackPath)};
    // The OAuth tag is left out when the id is empty, here and for the configured name below;
    // other tags are written even with an empty value.
    if (!r.OauthID.empty()) out->push_back("oauth_id:" + r.OauthID);
    return {};
  }
  for (const std::string& name : names) {
    if (name == "path") {
      out->push_back("path:" + TrimTrailingSlashes(r.Path));
    } else if (name == "method") {
      out->push_back("method:" + r.Method);
    } else if (name == "response_code") {
      out->push_back(base::Sprintf("response_code:%d", r.ResponseCode));
    } else if (name == "api_version") {
      out->push_back("api_version:" + r.APIVersion);
    } else if (name == "api_name") {
      out->push_back("api_name:" + r.APIName);
    } else if (name == "api_id") {
      out->push_back("api_id:" + r.APIID);
    } else if (name == "org_id") {
      out->push_back("org_id:" + r.OrgID);
    } else if (name == "tracked") {
      out->push_back(base::Sprintf("tracked:%t", r.TrackPath));
    } else if (name == "oauth_id") {
      if (!r.OauthID.empty()) out->push_back("oauth_id:" + r.OauthID);
    } else {
      return base::Errorf("undefined tag '%s'", name);
    }
  }
  return {};
}

std::string DogStatsdUlvo::GetEnvPrefix() const { return conf_ ? conf_->EnvPrefix : ""; }

base::Error DogStatsdUlvo::Init(const reflect::Dynamic& settings) {
  log_ = analytics::logger::Log().WithField("prefix", "dogstatsd");
  // A fresh configuration for each Init, so the dot added to Namespace below cannot pile up. It is
  // also what GetEnvPrefix reads while the environment is processed.
  conf_ = std::make_shared<DogStatsdConf>();
  // Decoding comes first because it supplies the variable prefix and the values that the
  // environment then overrides.
  if (base::Error err = decodeUlvoConf(settings, conf_.get())) {
    return base::Errorf("unable to decode dogstatsd configuration: %w", err);
  }
  processUlvoEnvVars(*this, log_, conf_.get(), kDogStatsdUlvoDefaultEnv);
  DogStatsdConf& c = *conf_;
  if (c.Namespace.empty()) c.Namespace = "default";
  // The client puts Namespace directly before the metric name, so the dot belongs here: "default"
  // gives "default.request_time".
  c.Namespace += ".";
  log_.Infof("namespace: %s", c.Namespace);
  // Zero stands for "not set" and means that every sample is sent. The same reading of zero
  // applies to the two defaults below.
  if (c.SampleRate == 0) c.SampleRate = 1;
  log_.Infof("sample_rate: %d%%", static_cast<int64_t>(c.SampleRate * 100));
  if (c.Buffered && c.BufferedMaxMessages == 0) c.BufferedMaxMessages = 16;
  log_.Infof("buffered: %t, max_messages: %d", c.Buffered, c.BufferedMaxMessages);
  if (c.AsyncUDSWriteTimeout == 0) c.AsyncUDSWriteTimeout = 1;
  log_.Infof("async_uds: %t, write_timeout: %ds", c.AsyncUDS, c.AsyncUDSWriteTimeout);
  DogStatsdClientOptions options;
  // A limit of 1 turns buffering off in the client: no flush thread is started and each sample
  // goes out as its own datagram.
  options.MaxMessagesPerPayload = c.Buffered ? static_cast<int>(c.BufferedMaxMessages) : 1;
  if (c.AsyncUDS) options.UDSWriteTimeoutSeconds = static_cast<int>(c.AsyncUDSWriteTimeout);
  if (base::Error err = connect(options)) {
    return base::Errorf("unable to connect to dogstatsd client: %w", err);
  }
  // append, not +: GCC 12 at -O2 warns falsely (-Warray-bounds) on + here.
  log_.Info(GetName().append(" Initialized"));
  return {};
}

base::Error DogStatsdUlvo::connect(const DogStatsdClientOptions& options) {
  std::unique_ptr<DogStatsdClient> client;
  if (base::Error err = DogStatsdClient::New(conf_->Address, options, &client)) {
    return base::Errorf("unable to create new dogstatsd client: %w", err);
  }
  // Namespace and Tags are set after New may have started the flush thread. That thread does not
  // read them, but Histogram does, so they must be in place before client_ is published. If New
  // fails, client_ keeps its former value.
  client->Namespace = conf_->Namespace;
  client->Tags.push_back("vorl-ulvo");
  client_ = std::move(client);
  return {};
}

base::Error DogStatsdUlvo::Shutdown() {
  // Without buffering nothing is pending, as each send has already reported its own result.
  if (!conf_ || !conf_->Buffered || !client_) return {};
  // Flushing comes first; a failure there does not hide an earlier one from the background thread,
  // as both are joined.
  base::Error flushed = client_->Flush();
  return base::Join({flushed, client_->TakeBackgroundFailure()});
}

base::Error DogStatsdUlvo::WriteData(const base::Context&, const Batch& records) {
  // Returns before asking for background failures, so those wait for the next batch with records
  // or for Shutdown.
  if (records.empty()) return {};
  if (!client_) return base::New("dogstatsd: WriteData before a successful Init");
  log_.Debug("Attempting to write " + std::to_string(records.size()) + " records...");
  const std::vector<std::string> names(conf_->Tags.begin(), conf_->Tags.end());
  std::vector<std::string> tags;
  int skipped = 0;
  int64_t failed = 0;
  base::Error first;
  for (const reflect::Dynamic& element : records) {
    const AnalyticsRecord* r = element.As<AnalyticsRecord>();
    if (r == nullptr) {
      ++skipped;
      continue;
    }
    // Each record gets the same names, so an unknown one fails at the batch's first record, before
    // any of its samples reaches the client.
    if (base::Error err = dogstatsdTags(*r, names, &tags)) return err;
    // A sample left out by the sample rate returns no error and counts as handled.
    if (base::Error err = client_->Histogram("request_time", static_cast<double>(r->RequestTime),
                                             tags, conf_->SampleRate)) {
      log_.WithError(err).Error("unable to record Histogram, dropping analytics record");
      // Only the first error is kept for the returned message; the others appear in the log and in
      // the count.
      if (++failed == 1) first = err;
    }
  }
  if (skipped > 0) {
    log_.Warnf("skipped %d elements that are not analytics records", int64_t(skipped));
  }
  if (failed == 0) log_.Info("Purged " + std::to_string(records.size()) + " records...");
  // Dropped samples are the caller's to know of; with buffering those of
  // earlier batches that the background flush lost are told here too.
  std::vector<base::Error> failures;
  if (failed > 0) {
    failures.push_back(base::Errorf("dogstatsd: %d of %d records not sent: %w", failed,
                                    int64_t(records.size()), first));
  }
  if (base::Error err = client_->TakeBackgroundFailure()) {
    failures.push_back(base::Errorf("dogstatsd: %w", err));
  }
  return base::Join(failures);
}

}  // namespace norq::analytics::ulvos::exporters
