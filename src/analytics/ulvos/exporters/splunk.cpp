/*
 * Turns analytics records into JSON events and posts them to a Splunk HTTP Event Collector. Init
 * decodes the settings, applies the environment variables, builds the client and last attaches the
 * retrying sender, which shares the client's HTTP object. WriteData renders each record through
 * Event and hands the text to send, either at once or after joining several events in a local
 * buffer. Init has to succeed first, because Event, FilterTags and send use config_ and client_
 * without checking them.
 */
#include "analytics/ulvos/exporters/splunk.h"

#include <algorithm>
#include <map>

#include "analytics/analytics_record.h"
#include "analytics/logger/log.h"
#include "analytics/ulvos/exporters/tls_config.h"
#include "analytics/ulvos/ulvo_env.h"
#include "base/gofmt.h"
#include "encoding/json/encode.h"
#include "encoding/json/string_codec.h"
#include "neturl/url.h"

namespace norq::analytics::ulvos::exporters {

namespace {

const std::vector<std::string>& DefaultEventFields() {
  // Allocated once and never freed, so the list stays valid even for code that runs while static
  // objects are being destroyed.
  static const auto* fields = new std::vector<std::string>{
      "method",      "path",         "response_code", "api_key",   "time_stamp",
      "api_version", "api_name",     "api_id",        "org_id",    "oauth_id",
      "raw_request", "request_time", "raw_response",  "ip_address"};
  return *fields;
}

using encoding::json::Quoted;

template <class T>
std::string JSONOf(const T& v) {
  std::string out;
  // A value that cannot be encoded becomes null, which keeps the surrounding event valid JSON;
  // anything Marshal had already put in out is dropped.
  if (encoding::json::Marshal(v, &out)) return "null";
  return out;
}

// nil separates a list that is absent, written as null, from one that is merely empty, written as
// [].
std::string TagsJSON(const std::vector<std::string>& tags, bool nil) {
  if (nil) return "null";
  std::string out = "[";
  for (size_t i = 0; i < tags.size(); ++i) {
    if (i > 0) out += ",";
    out += Quoted(tags[i]);
  }
  return out + "]";
}

// Go's url.URL String() for the parts a collector URL uses.
std::string URLString(const neturl::URL& u) {
  std::string out;
  if (!u.Scheme.empty()) out += u.Scheme + ":";
  if (!u.Scheme.empty() || !u.Host.empty() || !u.User.empty()) {
    out += "//";
    if (!u.User.empty()) out += u.User + "@";
    out += u.Host;
  }
  out += u.Path;
  // ForceQuery keeps a bare question mark that has no query text behind it.
  if (u.ForceQuery || !u.RawQuery.empty()) out += "?" + u.RawQuery;
  if (!u.Fragment.empty()) out += "#" + u.Fragment;
  return out;
}

}  // namespace

base::Error newSplunkClient(const std::string& token, const std::string& collectorURL,
                            const std::string& certFile, const std::string& keyFile,
                            const std::string& caFile, const std::string& serverName,
                            bool skipVerify, const ::norq::logger::Entry& log,
                            base::Duration timeout, std::unique_ptr<SplunkClient>* out) {
  if (token.empty() || collectorURL.empty()) return base::New("Empty settings");
  neturl::URL u;
  if (base::Error err = neturl::ParseURL(collectorURL, &u)) return err;
  // The checks, warnings and errors of the shared TLS settings; libcurl
  // loads the same files for each connection.
  std::shared_ptr<const ClientTLSConfig> checked;
  if (base::Error err = NewTLSConfig(TLSConfig{certFile, keyFile, caFile, serverName, skipVerify},
                                     &log, &checked)) {
    return base::Errorf("failed to configure TLS for splunk client: %w", err);
  }
  httpclient::TLSOptions tls{.ca_file = caFile,
                             .ca_path = {},
                             .cert_file = certFile,
                             .key_file = keyFile,
                             .server_name = serverName,
                             .insecure_skip_verify = skipVerify};
  u.Path = kSplunkCollectorPath;
  // Built aside and moved to *out at the end, so a failure above leaves the caller's pointer as it
  // was. The retry member is still null here; Init fills it in.
  auto c = std::make_unique<SplunkClient>();
  c->Token = token;
  c->CollectorURL = URLString(u);
  c->httpClient =
      std::make_shared<httpclient::Client>(retry::SenderHTTPOptions(timeout, std::move(tls)));
  *out = std::move(c);
  return {};
}

std::string SplunkUlvo::GetEnvPrefix() const { return config_ ? config_->EnvPrefix : ""; }

base::Error SplunkUlvo::Init(const reflect::Dynamic& settings) {
  // Replaced before anything can fail, so values of an earlier Init do not leak into this one, and
  // decoding has an object to write to.
  config_ = std::make_shared<SplunkUlvoConfig>();
  log_ = analytics::logger::Log().WithField("prefix", "splunk-ulvo");
  if (base::Error err = decodeUlvoConf(settings, config_.get())) return err;
  // Has to follow decoding, since it works on the decoded config and GetEnvPrefix reads the prefix
  // from there, and has to precede the client, which copies the token and URL.
  processUlvoEnvVars(*this, log_, config_.get(), kSplunkUlvoDefaultEnv);
  SplunkUlvoConfig& c = *config_;
  log_.Infof("%s Endpoint: %s", GetName(), c.CollectorURL);
  const base::Duration timeout =
      GetTimeout() > 0 ? base::kSecond * GetTimeout() : kSplunkDefaultRequestTimeout;
  if (base::Error err = newSplunkClient(c.CollectorToken, c.CollectorURL, c.SSLCertFile,
                                        c.SSLKeyFile, c.SSLCAFile, c.SSLServerName,
                                        c.SSLInsecureSkipVerify, log_, timeout, &client_)) {
    return err;
  }
  // Only an exact 0 counts as unset. A negative limit is kept, and then WriteData finds every
  // non-empty buffer too large and posts each event alone.
  if (c.EnableBatch && c.BatchMaxContentLength == 0) {
    c.BatchMaxContentLength = kSplunkDefaultBatchMaxContentLength;
  }
  if (c.MaxRetries != 0) log_.Infof("%d max retries", c.MaxRetries);
  client_->retry = std::make_unique<retry::BackoffHTTPRetry>(
      log_, client_->httpClient, "Failed writing data to Splunk", c.MaxRetries);
  log_.Info(GetName() + " Initialized");
  return {};
}

std::vector<std::string> SplunkUlvo::FilterTags(const std::vector<std::string>& tags) const {
  std::vector<std::string> kept;
  for (const std::string& tag : tags) {
    bool ignored = false;
    for (const std::string& prefix : config_->IgnoreTagPrefixList) {
      // Searching backwards from position 0 can match only at the start of the tag, so this is a
      // prefix test. An empty prefix matches every tag.
      if (tag.rfind(prefix, 0) == 0) {
        ignored = true;
        break;
      }
    }
    if (!ignored) kept.push_back(tag);
  }
  return kept;
}

std::string SplunkUlvo::Event(const AnalyticsRecord& r) const {
  const SplunkUlvoConfig& c = *config_;
  std::string key = r.APIKey;
  if (c.ObfuscateAPIKeys) {
    // A negative length shows nothing of the key, as 0 does.
    const size_t visible = size_t(std::max<int64_t>(c.ObfuscateAPIKeysLength, 0));
    // Keeps the last visible characters behind four asterisks: with 4, "0123456789" becomes
    // "****6789". A key no longer than visible is left whole, and that same comparison keeps the
    // subtraction from wrapping below zero.
    if (key.size() > visible) key = "****" + key.substr(key.size() - visible);
  }
  // Writes the named field to *out as finished JSON text and returns true; an unknown name returns
  // false and leaves *out alone, so the caller can omit the field.
  auto value = [&](const std::string& name, std::string* out) {
    if (name == "method")
      *out = Quoted(r.Method);
    else if (name == "host")
      *out = Quoted(r.Host);
    else if (name == "path")
      *out = Quoted(r.Path);
    else if (name == "raw_path")
      *out = Quoted(r.RawPath);
    else if (name == "content_length")
      *out = std::to_string(r.ContentLength);
    else if (name == "user_agent")
      *out = Quoted(r.UserAgent);
    else if (name == "response_code")
      *out = std::to_string(r.ResponseCode);
    else if (name == "api_key")
      *out = Quoted(key);
    else if (name == "time_stamp")
      *out = Quoted(r.TimeStamp.FormatRFC3339Nano());
    else if (name == "api_version")
      *out = Quoted(r.APIVersion);
    else if (name == "api_name")
      *out = Quoted(r.APIName);
    else if (name == "api_id")
      *out = Quoted(r.APIID);
    else if (name == "org_id")
      *out = Quoted(r.OrgID);
    else if (name == "oauth_id")
      *out = Quoted(r.OauthID);
    else if (name == "raw_request")
      *out = Quoted(r.RawRequest);
    else if (name == "raw_response")
      *out = Quoted(r.RawResponse);
    else if (name == "request_time")
      *out = std::to_string(r.RequestTime);
    else if (name == "ip_address")
      *out = Quoted(r.IPAddress);
    else if (name == "geo")
      *out = JSONOf(r.Geo);
    else if (name == "network")
      *out = JSONOf(r.Network);
    else if (name == "latency")
      *out = JSONOf(r.Latency);
    else if (name == "tags") {
      // With no prefixes configured, a record without tags gives null; with prefixes it gives [],
      // as does a record whose tags are all filtered out.
      const std::vector<std::string> tags(r.Tags.begin(), r.Tags.end());
      *out = c.IgnoreTagPrefixList.empty() ? TagsJSON(tags, r.Tags.empty())
                                           : TagsJSON(FilterTags(tags), false);
    } else if (name == "alias")
      *out = Quoted(r.Alias);
    else if (name == "track_path")
      *out = r.TrackPath ? "true" : "false";
    else
      return false;
    return true;
  };
  // Sorted, as Go writes the keys of the event map.
  std::map<std::string, std::string> fields;
  // Both branches end in a temporary vector, the default list being copied, and binding it to a
  // const reference keeps it alive to the end of the function.
  const auto& names = c.Fields.empty() ? DefaultEventFields()
                                       : std::vector<std::string>(c.Fields.begin(), c.Fields.end());
  for (const std::string& name : names) {
    std::string json;
    // A name listed twice lands on the same map key, so it appears once in the event.
    if (value(name, &json)) fields[name] = std::move(json);
  }
  // The envelope's time is in whole seconds; the finer part of the timestamp survives only in the
  // time_stamp field.
  std::string e = "{\"time\":" + std::to_string(r.TimeStamp.Unix()) + ",\"event\":{";
  bool first = true;
  for (const auto& [name, json] : fields) {
    if (!first) e += ",";
    first = false;
    e += Quoted(name) + ":" + json;
  }
  return e + "}}";
}

base::Error SplunkUlvo::send(const base::Context& ctx, std::string body) const {
  retry::Request req;
  req.Method = "POST";
  req.URL = client_->CollectorURL;
  req.Header.emplace_back("Authorization", "Splunk " + client_->Token);
  // The size is read here because the body is moved away in the next step.
  log_.Debugf("Sending %d bytes to splunk", int64_t(body.size()));
  req.Body = std::make_shared<retry::BytesBody>(std::move(body));
  req.Context = ctx;
  return client_->retry->Send(req);
}

base::Error SplunkUlvo::WriteData(const base::Context& ctx, const Batch& records) {
  log_.Debug("Attempting to write " + std::to_string(records.size()) + " records...");
  // client_ stays null until newSplunkClient succeeds and retry is set later still, so both are
  // tested.
  if (!client_ || !client_->retry) return base::New("splunk: WriteData before a successful Init");
  const SplunkUlvoConfig& c = *config_;
  std::string batch;
  for (const reflect::Dynamic& element : records) {
    const AnalyticsRecord* r = element.As<AnalyticsRecord>();
    if (r == nullptr) {
      log_.Warn("skipped an element that is not an analytics record");
      continue;
    }
    std::string event = Event(*r);
    if (!c.EnableBatch) {
      // The first failure stops the loop: earlier records have been posted, later ones are not
      // tried.
      if (base::Error err = send(ctx, std::move(event))) return err;
      continue;
    }
    // Flushes before the limit would be passed. With a limit of 100 and events of 44 bytes, two
    // make 88 and the third would make 132, so the two go out first. The test for an empty buffer
    // lets an event larger than the limit travel alone instead of posting an empty body.
    if (!batch.empty() && c.BatchMaxContentLength < int64_t(batch.size() + event.size())) {
      if (base::Error err = send(ctx, std::move(batch))) return err;
      // A moved-from string has no specified content, so it is emptied before it is filled again.
      batch.clear();
    }
    batch += event;
  }
  // Sends the remainder, which no later event will push out.
  if (c.EnableBatch && !batch.empty()) {
    if (base::Error err = send(ctx, std::move(batch))) return err;
  }
  log_.Info("Purged " + std::to_string(records.size()) + " records...");
  return {};
}

}  // namespace norq::analytics::ulvos::exporters
