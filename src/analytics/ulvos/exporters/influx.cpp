/*
 * Posts analytics records to an InfluxDB 1.x write endpoint, one request per batch and one line
 * per record. Init loads the settings and checks the address; WriteData builds the write URL
 * again, turns the records into lines and posts them. Both go through connect, which parses the
 * address and sends no request of its own, so a server that is down first shows up in WriteData.
 * Nothing is queued here: the caller learns of a failed batch from the returned error.
 */
#include "analytics/ulvos/exporters/influx.h"

#include <thread>

#include "analytics/analytics_record.h"
#include "analytics/logger/log.h"
#include "analytics/ulvos/exporters/influx_point.h"
#include "analytics/ulvos/ulvo_conf.h"
#include "analytics/ulvos/ulvo_env.h"
#include "base/gofmt.h"
#include "cloud/crypto/crypto.h"
#include "neturl/escape.h"
#include "neturl/url.h"

namespace norq::analytics::ulvos::exporters {

int influxConnectAttempts = 3;
base::Duration influxConnectWait = base::kSecond * 5;

std::string InfluxUlvo::GetEnvPrefix() const { return conf_ ? conf_->EnvPrefix : ""; }

// Fills *writeURL on success and leaves it alone on failure. The waits run on the calling thread
// and none follows the last attempt, so 3 attempts 5 seconds apart return their error after about
// 10 seconds.
base::Error InfluxUlvo::connect(std::string* writeURL) {
  base::Error err;
  for (int attempt = 1; attempt <= influxConnectAttempts; ++attempt) {
    neturl::URL u;
    err = neturl::ParseURL(conf_->Addr, &u);
    if (!err && u.Scheme != "http" && u.Scheme != "https") {
      err = base::Errorf(
          "Unsupported protocol scheme: %s, your address must start with http:// or https://",
          u.Scheme);
    }
    if (!err) {
      // An address ending in "//" still gives a single slash before "write". precision=u has to
      // match the microsecond timestamps that influxLine puts at the end of a line.
      std::string base = conf_->Addr;
      while (!base.empty() && base.back() == '/') base.pop_back();
      *writeURL = base + "/write?db=" + neturl::PercentEncode(conf_->DatabaseName) + "&precision=u";
      return {};
    }
    log_.Error("Influx connection failed:" + err.Message());
    if (attempt < influxConnectAttempts) {
      std::this_thread::sleep_for(std::chrono::nanoseconds(influxConnectWait.Nanoseconds()));
    }
  }
  return base::Errorf("influx: no client after %d attempts: %w", int64_t(influxConnectAttempts),
                      err);
}

base::Error InfluxUlvo::Init(const reflect::Dynamic& settings) {
  log_ = analytics::logger::Log().WithField("prefix", "influx-ulvo");
  conf_ = std::make_shared<InfluxConf>();
  if (base::Error err = loadUlvoConf(*this, log_, settings, conf_.get(), kInfluxUlvoDefaultEnv)) {
    return err;
  }
  std::string url;
  if (base::Error err = connect(&url)) return err;
  log_.Debug("Influx DB CS: " + conf_->Addr);
  // append, not +: GCC 12 at -O2 warns falsely (-Warray-bounds) on + here.
  log_.Info(GetName().append(" Initialized"));
  return {};
}

base::Error InfluxUlvo::WriteData(const base::Context& ctx, const Batch& records) {
  // conf_ is null until Init runs, and connect dereferences it, so this check has to come first.
  if (!conf_) return base::New("influx: WriteData before Init");
  std::string url;
  if (base::Error err = connect(&url)) return err;
  log_.Debug("Attempting to write " + std::to_string(records.size()) + " records...");
  const std::vector<std::string> tags(conf_->Tags.begin(), conf_->Tags.end());
  const std::vector<std::string> fields(conf_->Fields.begin(), conf_->Fields.end());
  std::string body;
  for (const reflect::Dynamic& element : records) {
    const AnalyticsRecord* r = element.As<AnalyticsRecord>();
    if (r == nullptr) {
      log_.Error("influx: skipping an element that is not an analytics record");
      continue;
    }
    std::string line;
    // The point carries the time of export, not the record's own TimeStamp. The false keeps names
    // such as total_latency from being resolved, so a record with no other field is refused and
    // skipped.
    if (base::Error err = influxLine(*r, tags, fields, false, base::Time::Now(), &line)) {
      log_.Error(err.Message());
      continue;
    }
    body += line + "\n";
  }
  base::Error err;
  // An empty batch, or one whose records were all skipped, sends no request and returns no error.
  if (!body.empty()) {
    httpclient::Request req{"POST", url, {{"Content-Type", "text/plain"}}, body};
    if (!conf_->Username.empty() || !conf_->Password.empty()) {
      req.headers.emplace_back(
          "Authorization",
          "Basic " + cloud::crypto::Base64(conf_->Username + ":" + conf_->Password));
    }
    httpclient::Response resp;
    httpclient::Client http;
    err = http.Do(ctx, req, &resp);
    // Integer division accepts 200 to 299: 204 / 100 is 2, while 302 / 100 is 3 and counts as
    // refused.
    if (!err && resp.status / 100 != 2) {
      // The server's answer can quote the refused points, their tags (an
      // API key among them) included: only the status is kept.
      err = base::Errorf("influx: the server refused the batch: status %d", int64_t(resp.status));
    }
    if (err) log_.Error("Failed to write the batch: " + err.Message());
  }
  log_.Info("Purged " + std::to_string(records.size()) + " records...");
  return err;
}

}  // namespace norq::analytics::ulvos::exporters
