/*
 * Sends the timing values of analytics records to a StatsD server, one metric for each configured
 * timing field of a record. Init loads the settings and tries a connection that it then drops;
 * each write with records opens its own. For a record, getMappings builds a table from tag name to
 * text or number, statsdTagText joins the configured tags into the metric's suffix, and
 * sendTimingMetric sends the value. A metric that cannot be sent is logged and does not fail the
 * write.
 */
#include "analytics/ulvos/exporters/statsd.h"

#include "analytics/analytics_record.h"
#include "analytics/logger/log.h"
#include "analytics/ulvos/ulvo_env.h"
#include "base/ascii.h"
#include "encoding/json/encode.h"
#include "runtime/blocking_region.h"

namespace norq::analytics::ulvos::exporters {

namespace {

// Other configured fields are passed over without a log line. These names must match keys that
// getMappings fills with numbers.
constexpr const char* kTimingFields[] = {"request_time", "latency_total", "latency_upstream",
                                         "latency_gateway"};

bool IsTimingField(const std::string& name) {
  for (const char* f : kTimingFields) {
    if (name == f) return true;
  }
  return false;
}

// A path of "/" becomes empty, and "/a//" becomes "/a".
std::string TrimTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// Text is encoded as a JSON string, so it arrives quoted and escaped; statsdTagText removes the
// quotes later. A tag that the mapping lacks still yields a piece, "null", which keeps the
// positions of the others.
std::string Piece(const StatsdMapping& mapping, const std::string& tag) {
  auto it = mapping.find(tag);
  if (it == mapping.end()) return "null";
  if (const int64_t* n = std::get_if<int64_t>(&it->second)) return std::to_string(*n);
  std::string out;
  if (encoding::json::Marshal(std::get<std::string>(it->second), &out)) return "";
  // ASCII lowering: the bytes of other characters pass unchanged.
  return base::ToLowerASCII(out);
}

}  // namespace

// With the tags api_name and response_code, the values "My API" and 200 are joined as "my
// api".200, and the filter leaves myapi.200.
std::string statsdTagText(const StatsdMapping& mapping, const reflect::Slice<std::string>& tags) {
  std::string joined;
  bool first = true;
  for (const std::string& tag : tags) {
    if (!first) joined += '.';
    first = false;
    joined += Piece(mapping, tag);
  }
  std::string out;
  out.reserve(joined.size());
  for (char c : joined) {
    // In a StatsD line the colon and the bar separate name, value and type, and a line break ends
    // the metric, so none of them may stay in a name.
    if (c == '"' || c == ' ' || c == ':' || c == '|' || c == '\n' || c == '\r') continue;
    out += c;
  }
  return out;
}

std::string StatsdUlvo::GetEnvPrefix() const { return dbConf ? dbConf->EnvPrefix : ""; }

base::Error StatsdUlvo::Init(const reflect::Dynamic& settings) {
  dbConf = std::make_shared<StatsdConf>();
  log_ = analytics::logger::Log().WithField("prefix", statsdPrefix);
  if (base::Error err = loadUlvoConf(*this, log_, settings, dbConf.get(), statsdDefaultENV)) {
    return err;
  }
  std::unique_ptr<StatsdClient> unused;
  // The background context is never cancelled, so Init waits here until the server can be reached.
  connect(base::Background(), &unused);
  log_.Debug("StatsD CS: " + dbConf->Address);
  // append, not +: GCC 12 at -O2 warns falsely (-Warray-bounds) on + here.
  log_.Info(GetName().append(" Initialized"));
  return {};
}

// Tries again every 5 seconds until a socket is made or ctx ends. *out is set only on success; the
// error for an ended context carries the last socket failure too.
base::Error StatsdUlvo::connect(const base::Context& ctx,
                                std::unique_ptr<StatsdClient>* out) const {
  auto client = std::make_unique<StatsdClient>(dbConf->Address, "");
  for (;;) {
    log_.Debug("connecting to statsD...");
    base::Error err = client->CreateSocket(ctx);
    if (!err) break;
    log_.Error("statsD connection failed retrying in 5 seconds:" + err.Message());
    bool ended = false;
    {
      runtime::BlockingRegion region;
      ended = ctx.WaitFor(base::kSecond * 5);
    }
    if (ended) return base::Errorf("statsd: no connection (%s): %w", err.Message(), ctx.Err());
  }
  log_.Debug("statsD connection successful...");
  *out = std::move(client);
  return {};
}

StatsdMapping StatsdUlvo::getMappings(const AnalyticsRecord& r) const {
  StatsdMapping m;
  const std::string path = TrimTrailingSlashes(r.Path);
  // GET on /a/ gives the path "/a" and the method "GET" when separated, else the path "GET/a". In
  // the second form there is no method key, so a method tag becomes "null".
  if (dbConf && dbConf->SeparatedMethod) {
    m["path"] = path;
    m["method"] = r.Method;
  } else {
    m["path"] = r.Method + path;
  }
  m["response_code"] = r.ResponseCode;
  m["api_key"] = r.APIKey;
  m["api_version"] = r.APIVersion;
  m["api_name"] = r.APIName;
  m["api_id"] = r.APIID;
  m["org_id"] = r.OrgID;
  m["oauth_id"] = r.OauthID;
  m["raw_request"] = r.RawRequest;
  m["raw_response"] = r.RawResponse;
  m["ip_address"] = r.IPAddress;
  std::string stamp = base::Time::Unix(r.TimeStamp.Unix(), 0).Local().String();
  for (char& c : stamp) {
    // statsdTagText would drop the colons and run the digits together; this way 10:20:30 stays
    // readable as 10-20-30.
    if (c == ':') c = '-';
  }
  m["time_stamp"] = stamp;
  m["request_time"] = r.RequestTime;
  m["latency_total"] = r.Latency.Total;
  m["latency_upstream"] = r.Latency.Upstream;
  m["latency_gateway"] = r.Latency.Gateway;
  return m;
}

void StatsdUlvo::sendTimingMetric(StatsdClient& client, const std::string& field,
                                  const std::string& tags, int64_t value) const {
  const std::string metric = field + "." + tags;
  if (base::Error err = client.Timing(metric, value)) {
    log_.WithField("field", field)
        .WithField("metric", metric)
        .WithField("value", value)
        .Error("failed to send timing metric to StatsD:" + err.Message());
  }
}

base::Error StatsdUlvo::WriteData(const base::Context& ctx, const Batch& records) {
  // Checked before connecting, so an empty batch never waits for the server.
  if (records.empty()) return {};
  if (!dbConf) return base::New("statsd: WriteData before Init");
  log_.Debug("Attempting to write " + std::to_string(records.size()) + " records...");
  std::unique_ptr<StatsdClient> client;
  if (base::Error err = connect(ctx, &client)) return err;
  int64_t skipped = 0;
  for (const reflect::Dynamic& element : records) {
    const AnalyticsRecord* r = element.As<AnalyticsRecord>();
    if (r == nullptr) {
      ++skipped;
      continue;
    }
    const StatsdMapping mapping = getMappings(*r);
    // Built once per record and shared by its metrics, which differ only in the leading field
    // name, as in latency_total.myapi.200.
    const std::string tags = statsdTagText(mapping, dbConf->Tags);
    for (const std::string& field : dbConf->Fields) {
      if (!IsTimingField(field)) continue;
      auto it = mapping.find(field);
      if (it == mapping.end()) continue;
      if (const int64_t* value = std::get_if<int64_t>(&it->second)) {
        sendTimingMetric(*client, field, tags, *value);
      } else {
        log_.WithField("field", field).Warn("unexpected type for timing metric value, skipping");
      }
    }
  }
  if (skipped > 0) log_.Warnf("skipped %d elements that are not analytics records", skipped);
  // The count includes the skipped elements.
  log_.Info("Purged " + std::to_string(records.size()) + " records...");
  if (base::Error err = client->Close()) {
    log_.WithField("error", err).Warn("failed to close StatsD client");
  }
  return {};
}

}  // namespace norq::analytics::ulvos::exporters
