/*
 * Turns analytics records into JSON documents and hands them to an Elasticsearch cluster. Init
 * loads the settings, fills in defaults and calls connect, which repeats getOperator until one
 * attempt has built a client, pinged the cluster and set up the bulk processor. WriteData then
 * passes each batch to processData, which renders every usable record with getMapping and either
 * queues it in the processor or indexes it directly. Queued records are sent later, so their
 * outcome reaches the log through a callback rather than the result of WriteData, and Shutdown
 * flushes what is left.
 */
#include "analytics/ulvos/exporters/elasticsearch.h"

#include <thread>

#include "analytics/analytics_record.h"
#include "analytics/logger/log.h"
#include "analytics/ulvos/exporters/tls_config.h"
#include "analytics/ulvos/ulvo_conf.h"
#include "analytics/ulvos/ulvo_env.h"
#include "base/gofmt.h"
#include "encoding/json/base64.h"
#include "encoding/json/string_codec.h"
#include "murmur3/murmur3.h"
#include "reflect/go_format.h"

namespace norq::analytics::ulvos::exporters {

int esConnectAttempts = 5;
base::Duration esConnectWait = base::kSecond * 5;
std::function<base::Time()> esClock = [] { return base::Time::Now(); };

namespace {

// Expects out to begin with "{": at size 1 nothing but the brace is there and the comma is left
// out. The key is written without escaping, so it must be a plain literal.
void Key(std::string* out, const char* key) {
  *out += out->size() > 1 ? ",\"" : "\"";
  *out += key;
  *out += "\":";
}
void Str(std::string* out, const char* key, std::string_view v) {
  Key(out, key);
  encoding::json::AppendQuoted(*out, v, true);
}
void Int(std::string* out, const char* key, int64_t v) {
  Key(out, key);
  *out += std::to_string(v);
}

// Go's base64 decoding keeps what it decoded before a fault.
std::string DecodePrefix(const std::string& text) {
  std::string out;
  if (!encoding::json::DecodeBase64(text, &out)) return out;
  // Retries with ever shorter prefixes of whole four-character groups until one decodes. A faulty
  // text of 10 characters is tried at 8, then at 4; if none decodes, the result is empty.
  for (size_t n = text.size() / 4 * 4; n > 0; n -= 4) {
    if (!encoding::json::DecodeBase64(text.substr(0, n), &out)) return out;
  }
  return "";
}

std::string RecordText(const reflect::Dynamic& element) { return base::Sprintf("%v", element); }

}  // namespace

std::string getIndexName(const ElasticsearchConf& conf) {
  if (!conf.RollingIndex) return conf.IndexName;
  // The layout is Go's reference date, meaning year, month and day: "vorl_analytics" written on 2
  // January 2024 goes to "vorl_analytics-2024.01.02". The date is the local day of writing, not
  // the record's TimeStamp.
  return conf.IndexName + "-" + esClock().Local().Format("2006.01.02");
}

std::string getIndexNameForRecord(const ElasticsearchConf& conf, const AnalyticsRecord& r) {
  // Without an MCP index name, MCP records share the common index; other records use it in either
  // case.
  if (conf.MCPIndexName.empty() || !r.IsMCPRecord()) return getIndexName(conf);
  if (!conf.RollingIndex) return conf.MCPIndexName;
  return conf.MCPIndexName + "-" + esClock().Local().Format("2006.01.02");
}

void getMapping(bool extendedStatistics, bool generateID, bool decodeBase64,
                const AnalyticsRecord& r, std::string* doc, std::string* id) {
  std::string d = "{";
  Str(&d, "@timestamp", r.TimeStamp.FormatRFC3339Nano());
  Str(&d, "http_method", r.Method);
  Str(&d, "request_uri", r.Path);
  Str(&d, "request_uri_full", r.RawPath);
  Int(&d, "response_code", r.ResponseCode);
  Str(&d, "ip_address", r.IPAddress);
  Str(&d, "api_key", r.APIKey);
  Str(&d, "api_version", r.APIVersion);
  Str(&d, "api_name", r.APIName);
  Str(&d, "api_id", r.APIID);
  Str(&d, "org_id", r.OrgID);
  Str(&d, "oauth_id", r.OauthID);
  Int(&d, "request_time_ms", r.RequestTime);
  Str(&d, "alias", r.Alias);
  Int(&d, "content_length", r.ContentLength);
  Key(&d, "tags");
  // Keeps Go's distinction between a nil list, written as null, and an empty one, written as [].
  if (r.Tags.IsNil()) {
    d += "null";
  } else {
    d += "[";
    for (size_t i = 0; i < r.Tags.size(); ++i) {
      if (i) d += ",";
      encoding::json::AppendQuoted(d, r.Tags[i], true);
    }
    d += "]";
  }
  // Raw messages and the user agent are left out of the document unless extended statistics are
  // on; decoding applies to the two raw messages only.
  if (extendedStatistics) {
    Str(&d, "raw_request", decodeBase64 ? DecodePrefix(r.RawRequest) : r.RawRequest);
    Str(&d, "raw_response", decodeBase64 ? DecodePrefix(r.RawResponse) : r.RawResponse);
    Str(&d, "user_agent", r.UserAgent);
  }
  if (r.IsMCPRecord()) {
    Str(&d, "mcp_method", r.MCPStats.JSONRPCMethod);
    Str(&d, "mcp_primitive_type", r.MCPStats.PrimitiveType);
    Str(&d, "mcp_primitive_name", r.MCPStats.PrimitiveName);
  }
  *doc = d + "}";
  id->clear();
  // With no id the cluster assigns one, so writing the same record twice yields two documents.
  // With the digest below, the same field values give the same id, and the second write replaces
  // the first.
  if (!generateID) return;
  // A unit separator between the fields keeps "GET"+"/x" apart from
  // "GE"+"T/x".
  const std::string text =
      base::Sprintf("%d\x1f%s\x1f%s\x1f%s\x1f%s\x1f%s\x1f%d\x1f%s", r.TimeStamp.UnixNano(),
                    r.Method, r.Path, r.IPAddress, r.APIID, r.OauthID, r.RequestTime, r.Alias);
  murmur3::digest64 h(0);
  h.Write(text);
  static constexpr char kHex[] = "0123456789abcdef";
  // Two digits per byte, high half first: 0x3f becomes "3f", and the 8 digest bytes become 16
  // digits.
  for (unsigned char c : h.Sum("")) {
    id->push_back(kHex[c >> 4]);
    id->push_back(kHex[c & 15]);
  }
}

std::string ElasticsearchUlvo::GetEnvPrefix() const { return esConf ? esConf->EnvPrefix : ""; }

base::Error ElasticsearchUlvo::Init(const reflect::Dynamic& settings) {
  log_ = analytics::logger::Log().WithField("prefix", "elasticsearch-ulvo");
  // Created before loadUlvoConf runs, because that call receives this object as well, and
  // GetEnvPrefix reads esConf and returns an empty prefix while it is null.
  esConf = std::make_shared<ElasticsearchConf>();
  if (base::Error err =
          loadUlvoConf(*this, log_, settings, esConf.get(), kElasticsearchUlvoDefaultEnv)) {
    return err;
  }
  ElasticsearchConf& c = *esConf;
  // Defaults are filled in after loading, so a loaded value wins. c refers to *esConf, which is
  // how connect and getOperator come to see them.
  if (c.IndexName.empty()) c.IndexName = "vorl_analytics";
  if (c.ElasticsearchURL.empty()) c.ElasticsearchURL = "http://localhost:9200";
  if (c.DocumentType.empty()) c.DocumentType = "vorl_analytics";
  if (c.Version.empty()) {
    c.Version = "3";
    analytics::logger::Log().Info(
        "Version not specified, defaulting to 3. If you are importing to Elasticsearch 5, please "
        "specify \"version\" = \"5\"");
  } else if (c.Version != "3" && c.Version != "5" && c.Version != "6" && c.Version != "7") {
    base::Error err = base::New("Only 3, 5, 6, 7 are valid values for this field");
    log_.Fatal("Invalid version: " + err.Message());
    return err;
  }
  // Such URLs can carry a user name and password, so the log gets them only through blurESURLs.
  log_.Info("Elasticsearch URL: " + blurESURLs(c.ElasticsearchURL));
  log_.Info("Elasticsearch Index: " + c.IndexName);
  if (c.RollingIndex) {
    log_.Info("Index will have date appended to it in the format " + c.IndexName + "-YYYY.MM.DD");
  }
  if (base::Error err = connect()) return err;
  log_.Info(GetName() + " Initialized");
  return {};
}

base::Error ElasticsearchUlvo::connect() {
  base::Error err;
  for (int attempt = 1; attempt <= esConnectAttempts; ++attempt) {
    if (!(err = getOperator())) return {};
    log_.Error("Elasticsearch connection failed: " + err.Message());
    // No wait follows the last attempt: 5 attempts 5 seconds apart hold Init up for 20 seconds,
    // plus the time the attempts take.
    if (attempt < esConnectAttempts)
      std::this_thread::sleep_for(std::chrono::nanoseconds(esConnectWait.Nanoseconds()));
  }
  return base::Errorf("elasticsearch: no connection after %d attempts: %w",
                      int64_t(esConnectAttempts), err);
}

// One complete attempt, built afresh from the settings. client_ and bulk_ are assigned only at the
// end, so an attempt that fails on the way leaves both untouched.
base::Error ElasticsearchUlvo::getOperator() {
  const ElasticsearchConf& c = *esConf;
  ESClientOptions o;
  // Splits at commas and keeps each piece as it stands, blanks included: "a,b" gives "a" and "b".
  // With no further comma, npos as the length takes the rest of the text.
  for (size_t start = 0;;) {
    size_t comma = c.ElasticsearchURL.find(',', start);
    o.URLs.push_back(
        c.ElasticsearchURL.substr(start, comma == std::string::npos ? comma : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Init has limited Version to "3", "5", "6" or "7", so the first character is the whole number.
  o.Version = c.Version[0] - '0';
  // The API key counts only when both its parts are set; with one of them missing, the basic
  // credentials are used.
  if (!c.AuthAPIKey.empty() && !c.AuthAPIKeyID.empty()) {
    o.APIKey = c.AuthAPIKey;
    o.APIKeyID = c.AuthAPIKeyID;
  } else {
    o.Username = c.Username;
    o.Password = c.Password;
  }
  if (c.UseSSL) {
    // The checks, warnings and errors of the shared TLS settings; libcurl
    // loads the same files for each connection.
    std::shared_ptr<const ClientTLSConfig> checked;
    if (base::Error err = NewTLSConfig(
            TLSConfig{c.SSLCertFile, c.SSLKeyFile, c.SSLCAFile, "", c.SSLInsecureSkipVerify}, &log_,
            &checked)) {
      return base::Errorf("failed to configure TLS for Elasticsearch connection: %w", err);
    }
    o.HTTP.tls.ca_file = c.SSLCAFile;
    // Half a key pair is no client certificate (NewTLSConfig warned).
    if (checked->HasClientCertificate) {
      o.HTTP.tls.cert_file = c.SSLCertFile;
      o.HTTP.tls.key_file = c.SSLKeyFile;
    }
    o.HTTP.tls.insecure_skip_verify = c.SSLInsecureSkipVerify;
  }
  auto client = std::make_shared<const ESClient>(o);
  if (c.EnableSniffing) {
    // Nodes writes the cluster's own list into o.URLs, so a second client is built from it, and
    // the ping below goes through that one.
    if (base::Error err = client->Nodes(base::Background(), &o.URLs)) return err;
    client = std::make_shared<const ESClient>(o);
  }
  if (base::Error err = client->Ping(base::Background())) return err;
  ESBulkOptions b;
  b.Name = "VorlUlvoESv" + c.Version + "BackgroundProcessor";
  // Zero or negative settings fall back to 1 worker, 1000 actions and 5242880 bytes (5 MiB). The
  // flush interval has no such fallback and is passed on as set.
  b.Workers = c.BulkConfig.Workers > 0 ? static_cast<int>(c.BulkConfig.Workers) : 1;
  b.BulkActions = c.BulkConfig.BulkActions > 0 ? static_cast<int>(c.BulkConfig.BulkActions) : 1000;
  b.BulkSize = c.BulkConfig.BulkSize > 0 ? c.BulkConfig.BulkSize : 5242880;
  b.FlushIntervalSeconds = static_cast<int>(c.BulkConfig.FlushInterval);
  b.RetryItems = o.Version >= 6;
  if (!c.DisableBulk) {
    // The callback holds its own copy of the log entry rather than this, so it does not depend on
    // the exporter's members when the processor calls it.
    const ::norq::logger::Entry log = log_;
    b.After = [log](size_t n, const base::Error& err) {
      if (err) {
        log.WithError(err).Errorf("Error Purging %+v records", int64_t(n));
      } else {
        log.Infof("Purged %+v records", int64_t(n));
      }
    };
  }
  client_ = client;
  bulk_ = std::make_unique<ESBulkProcessor>(client, std::move(b));
  return {};
}

// The identifiers of a record for a log line: never its body, key or raw
// messages.
::norq::logger::Entry ElasticsearchUlvo::recordLog(const AnalyticsRecord& r) const {
  return log_.WithField("api_id", r.APIID).WithField("org_id", r.OrgID).WithField("path", r.Path);
}

base::Error ElasticsearchUlvo::processData(const base::Context& ctx, const Batch& records) {
  const ElasticsearchConf& c = *esConf;
  // Elasticsearch 7 deprecates mapping types, so "_type" is left out of the bulk action there and
  // the direct request uses "_doc".
  const bool typed = client_->Version() != 7;
  const std::string batchIndex = c.DisableBulk ? getIndexName(c) : "";
  int64_t failed = 0;
  base::Error first;
  for (const reflect::Dynamic& element : records) {
    // The records left once the context has ended are not written, and
    // the result says so.
    if (ctx.IsDone()) {
      if (!first) first = ctx.Err();
      ++failed;
      continue;
    }
    const AnalyticsRecord* r = element.As<AnalyticsRecord>();
    // An element of another type is logged and skipped; it does not count as failed in the result.
    if (r == nullptr) {
      log_.Error("Error while writing " + RecordText(element) +
                 ": data not of type analytics.AnalyticsRecord");
      continue;
    }
    std::string doc, id;
    getMapping(c.ExtendedStatistics, c.GenerateID, c.DecodeBase64, *r, &doc, &id);
    base::Error err;
    if (!c.DisableBulk) {
      // Builds the action line that precedes the document in a bulk request, such as
      // {"index":{"_index":"vorl_analytics","_id":"…"}}; the "}}" added at the end closes both
      // objects.
      std::string action = "{\"index\":{\"_index\":";
      encoding::json::AppendQuoted(action, getIndexNameForRecord(c, *r), true);
      if (typed) {
        action += ",\"_type\":";
        encoding::json::AppendQuoted(action, c.DocumentType, true);
      }
      // The id consists of hexadecimal digits, so it needs no JSON escaping.
      if (!id.empty()) action += ",\"_id\":\"" + id + "\"";
      err = bulk_->Add(ctx, action + "}}", doc);
    } else {
      err = client_->Index(ctx, batchIndex, typed ? c.DocumentType : "_doc", id, doc);
    }
    // A failed record does not stop the batch. The first error is kept for the result and later
    // ones are only logged.
    if (err) {
      recordLog(*r).Error("Error while writing record: " + err.Message());
      if (!first) first = err;
      ++failed;
    }
  }
  if (c.DisableBulk) log_.Info("Purged " + std::to_string(records.size()) + " records...");
  // If 2 of 5 records could not be added to the processor, the text reads "elasticsearch: 2 of 5
  // records not queued: " and the first error. "Queued" says no more than that: a queued record
  // can still fail when it is sent.
  if (failed > 0) {
    return base::Errorf("elasticsearch: %d of %d records not %s: %w", failed,
                        int64_t(records.size()), c.DisableBulk ? "indexed" : "queued", first);
  }
  return {};
}

base::Error ElasticsearchUlvo::WriteData(const base::Context& ctx, const Batch& records) {
  log_.Debug("Attempting to write " + std::to_string(records.size()) + " records...");
  // client_ stays null until an attempt in Init succeeds. This check comes before the one for an
  // empty batch, so an exporter that never connected reports the error even with nothing to write.
  if (!client_) return base::New("elasticsearch: WriteData before a successful Init");
  if (records.empty()) return {};
  return processData(ctx, records);
}

base::Error ElasticsearchUlvo::Shutdown() {
  // Nothing waits when bulk is disabled, since each record was sent within WriteData, or when Init
  // never got as far as creating the processor; both cases end without an error.
  if (!esConf || esConf->DisableBulk || !bulk_) return {};
  log_.Info("Flushing bulked records...");
  return bulk_->Flush();
}

}  // namespace norq::analytics::ulvos::exporters
