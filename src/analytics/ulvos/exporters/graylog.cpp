/*
 * Turns analytics records into GELF JSON and hands the text to a GELFWriter. Init loads the
 * settings, fills in a missing host and port and creates client_, without which WriteData refuses
 * to run. WriteData passes each record through graylogMessage and then client_->Log, and one bad
 * record does not stop the rest.
 */
#include "analytics/ulvos/exporters/graylog.h"

#include <unistd.h>

#include <map>

#include "analytics/analytics_record.h"
#include "analytics/logger/log.h"
#include "analytics/ulvos/ulvo_conf.h"
#include "analytics/ulvos/ulvo_env.h"
#include "base/gofmt.h"
#include "encoding/json/base64.h"
#include "encoding/json/string_codec.h"

namespace norq::analytics::ulvos::exporters {

namespace {

using encoding::json::Quoted;

}  // namespace

// The chosen fields are first written as a JSON object, and that text is then quoted again as the
// string value of "message". With the tag "method" and a POST record, the inner text is
// {"method":"POST"}, and its quotes are escaped in *out. On failure *out is left as it was.
base::Error graylogMessage(const AnalyticsRecord& r, const reflect::Slice<std::string>& tags,
                           std::string* out) {
  std::string request, response;
  // Both bodies are decoded before the tags are looked at, so bad base64 fails the record even if
  // no tag asks for that body.
  if (base::Error err = encoding::json::DecodeBase64(r.RawRequest, &request)) return err;
  if (base::Error err = encoding::json::DecodeBase64(r.RawResponse, &response)) return err;
  // The values already in JSON form; a map keeps the keys in ascending
  // order, as Go writes a map.
  const std::map<std::string, std::string> fields = {
      {"method", Quoted(r.Method)},
      {"path", Quoted(r.Path)},
      {"response_code", std::to_string(r.ResponseCode)},
      {"api_key", Quoted(r.APIKey)},
      {"api_version", Quoted(r.APIVersion)},
      {"api_name", Quoted(r.APIName)},
      {"api_id", Quoted(r.APIID)},
      {"org_id", Quoted(r.OrgID)},
      {"oauth_id", Quoted(r.OauthID)},
      {"raw_request", Quoted(request)},
      {"request_time", std::to_string(r.RequestTime)},
      {"ip_address", Quoted(r.IPAddress)},
      {"raw_response", Quoted(response)},
  };
  std::map<std::string, std::string> chosen;
  for (const std::string& tag : tags) {
    // A tag that names no field is ignored, and a repeated one adds nothing because insert keeps
    // the existing key.
    if (auto it = fields.find(tag); it != fields.end()) chosen.insert(*it);
  }
  std::string message = "{";
  for (const auto& [k, v] : chosen) {
    // The brace alone has size 1, so a greater size means a field is already there and needs a
    // comma.
    if (message.size() > 1) message += ",";
    message += Quoted(k) + ":" + v;
  }
  message += "}";
  *out = "{\"host\":\"vorl-ulvos\",\"message\":" + Quoted(message) +
         ",\"timestamp\":" + std::to_string(r.TimeStamp.Unix()) + "}";
  return {};
}

// conf_ is null until Init has created it.
std::string GraylogUlvo::GetEnvPrefix() const { return conf_ ? conf_->EnvPrefix : ""; }

base::Error GraylogUlvo::Init(const reflect::Dynamic& settings) {
  log_ = analytics::logger::Log().WithField("prefix", "graylog-ulvo");
  conf_ = std::make_shared<GraylogConf>();
  if (base::Error err = loadUlvoConf(*this, log_, settings, conf_.get(), kGraylogUlvoDefaultEnv)) {
    return err;
  }
  if (conf_->GraylogHost.empty()) {
    char name[256] = {0};
    // One byte less than the buffer is offered, so the name stays terminated even when it is cut.
    gethostname(name, sizeof name - 1);
    conf_->GraylogHost = name;
  }
  if (conf_->GraylogPort == 0) conf_->GraylogPort = 1000;
  log_.Info("GraylogHost:" + conf_->GraylogHost);
  log_.Info("GraylogPort:" + std::to_string(conf_->GraylogPort));
  if (base::Error err = GELFWriter::New(conf_->GraylogHost, static_cast<int>(conf_->GraylogPort),
                                        "wan", &client_)) {
    log_.Error("Failed to create the GELF writer: " + err.Message());
    return err;
  }
  // append, not +: GCC 12 at -O2 warns falsely (-Warray-bounds) on + here.
  log_.Info(GetName().append(" Initialized"));
  return {};
}

base::Error GraylogUlvo::WriteData(const base::Context&, const Batch& records) {
  log_.Debug("Attempting to write " + std::to_string(records.size()) + " records...");
  if (!client_) return base::New("graylog: WriteData before Init");
  int64_t skipped = 0, failed = 0;
  base::Error first;
  for (const reflect::Dynamic& element : records) {
    const AnalyticsRecord* r = element.As<AnalyticsRecord>();
    std::string gelf;
    base::Error err =
        r ? graylogMessage(*r, conf_->Tags, &gelf)
          : base::Errorf("%s is not an analytics record",
                         element.Type() ? element.Type()->String() : std::string("nil"));
    if (err) {
      log_.WithError(err).Error("Skipping a record that cannot be encoded");
      ++skipped;
      continue;
    }
    log_.Debug("Writing " + gelf);
    if (base::Error err = client_->Log(gelf)) {
      log_.WithError(err).Error("Failed to send the GELF message");
      // Only the first send error is kept; it stands for the others in the error returned after
      // the loop.
      if (!first) first = err;
      ++failed;
    }
  }
  log_.Info("Purged " + std::to_string(records.size()) + " records...");
  if (skipped > 0)
    log_.Warnf("Skipped %d of %d records that could not be encoded", skipped,
               int64_t(records.size()));
  if (failed > 0) {
    return base::Errorf("graylog: %d of %d records not sent: %w", failed, int64_t(records.size()),
                        first);
  }
  return {};
}

}  // namespace norq::analytics::ulvos::exporters
