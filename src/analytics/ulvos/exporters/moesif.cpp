/*
 * Turns analytics records into JSON events for the Moesif client, masking headers and bodies and
 * sampling by user, company or application. WriteData takes each record through base64 decoding,
 * decodeRawData for splitting and masking, the user and company lookup, and a random draw against
 * the sampling rate; events that pass go to moesifAPI, after which refresh may fetch a newer
 * configuration. Init has to come first, as it creates the configuration and the client. The mutex
 * mu_ guards the sampling rates, the configuration tag and the update time; parseConfiguration and
 * getSamplingPercentage take no lock themselves and rely on their caller holding it.
 */
#include "analytics/ulvos/exporters/moesif.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>
#include <sstream>

#include "analytics/analytics_record.h"
#include "analytics/logger/log.h"
#include "analytics/ulvos/ulvo_env.h"
#include "base/ascii.h"
#include "base/strings.h"
#include "cloud/crypto/crypto.h"
#include "encoding/json/base64.h"
#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "encoding/json/stack_guard.h"
#include "encoding/json/string_codec.h"

namespace norq::analytics::ulvos::exporters {

// The clock behind the refresh interval. As a replaceable function object it lets a test set the
// time.
std::function<base::Time()> moesifNow = [] { return base::Time::Now(); };

// Draws a whole number from 0 to 99, both included, which WriteData compares with the rate. The
// engine is shared by all callers and is not thread-safe, hence the lock.
std::function<int()> moesifDraw = [] {
  static std::mutex mu;
  static std::mt19937 engine{std::random_device{}()};
  std::lock_guard lock(mu);
  return int(std::uniform_int_distribution<int>(0, 99)(engine));
};

namespace {

using reflect::Dynamic;

using encoding::json::Quoted;

// The number a decoded JSON value holds, if it is one.
bool NumberOf(const Dynamic& v, double* out) {
  // A JSON number may arrive in any of four types depending on how it was decoded, so each is
  // tried in turn. A string that merely looks like a number is not accepted.
  if (const double* d = v.As<double>())
    *out = *d;
  else if (const int64_t* i = v.As<int64_t>())
    *out = double(*i);
  else if (const uint64_t* u = v.As<uint64_t>())
    *out = double(*u);
  else if (const reflect::Number* n = v.As<reflect::Number>()) {
    // std::stod throws on text that is not a number or is out of range; both count as no number
    // here.
    try {
      *out = std::stod(*n);
    } catch (...) {
      return false;
    }
  } else
    return false;
  return true;
}

// Drops the fraction, so 12.9 gives 12 and -12.9 gives -12. The limit of 9.2e18 lies just below
// 2^63, beyond which the conversion to int64_t would be undefined. On failure *out keeps its
// value, which Init relies on for its zero defaults.
bool IntegerOf(const Dynamic& v, int64_t* out) {
  double d;
  if (!NumberOf(v, &d) || !std::isfinite(d) || std::fabs(d) > 9.2e18) return false;
  *out = int64_t(std::trunc(d));
  return true;
}

// Header names are compared without regard to case, body keys exactly; the caller chooses through
// anyCase.
bool Masked(const std::string& key, const reflect::Slice<std::string>& masks, bool anyCase) {
  for (const std::string& m : masks) {
    if (anyCase ? base::ToLowerASCII(m) == base::ToLowerASCII(key) : m == key) return true;
  }
  return false;
}

// Masks every key named by masks, and inside nested objects at any depth
// (lists are not entered). The objects still to visit wait in a list of
// their own rather than on the stack: a body nests as deep as its sender
// makes it, and this runs on a task's small stack.
void maskData(Dynamic::Object& data, const reflect::Slice<std::string>& masks) {
  // The pointers stay valid during the walk because values are replaced in place and no key is
  // added or removed. A masked value is overwritten, not queued, so nothing below it is visited.
  std::vector<Dynamic::Object*> pending{&data};
  while (!pending.empty()) {
    Dynamic::Object* object = pending.back();
    pending.pop_back();
    for (auto& [key, value] : *object) {
      if (Masked(key, masks, false)) {
        value = Dynamic::Of(std::string("*****"));
      } else if (Dynamic::Object* nested = value.MutableAs<Dynamic::Object>()) {
        pending.push_back(nested);
      }
    }
  }
}

// Returns the headers under lowercase names, which is what the later lookups expect. A name that
// occurs twice keeps its last value, and lines without a colon are ignored.
reflect::Map<std::string, std::string> decodeHeaders(const std::string& head,
                                                     const reflect::Slice<std::string>& masks) {
  std::map<std::string, std::string> headers;
  std::istringstream in(head);
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (line.size() > 64 * 1024) break;  // bufio.Scanner's token limit
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The first line is the request or status line, not a header.
    if (first) {
      first = false;
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Splits at the first colon only, so "Host: a:80" gives the value "a:80".
    headers[line.substr(0, colon)] =
        std::string(base::TrimSpace(std::string_view(line).substr(colon + 1)));
  }
  reflect::Map<std::string, std::string> out = reflect::Map<std::string, std::string>::Empty();
  for (auto& [name, value] : headers) {
    out[base::ToLowerASCII(name)] = Masked(name, masks, true) ? "*****" : std::move(value);
  }
  return out;
}

// The user ID a credentials header carries.
std::string UserFromCredentials(const std::string& value, const std::string& claim) {
  // Basic credentials decode to name:password, and only the part before the first colon is
  // returned: "ann:pw" gives "ann". Without a colon the whole decoded text is the ID.
  if (value.find("Basic") != std::string::npos) {
    std::string decoded;
    if (encoding::json::DecodeBase64(fetchTokenPayload(value, "Basic"), &decoded)) return "";
    return decoded.substr(0, decoded.find(':'));
  }
  auto split = [](const std::string& s) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t dot; (dot = s.find('.', start)) != std::string::npos; start = dot + 1) {
      parts.push_back(s.substr(start, dot - start));
    }
    parts.push_back(s.substr(start));
    return parts;
  };
  // A bearer token is expected in dotted form, where the second part carries the claims; with
  // fewer than two parts there is no ID.
  if (value.find("Bearer") != std::string::npos) {
    auto parts = split(fetchTokenPayload(value, "Bearer"));
    return parts.size() >= 2 ? parseAuthorizationHeader(parts[1], claim) : "";
  }
  // No known scheme word: a dotted value is treated like a bearer token, and anything else is
  // tried whole as an encoded claims object.
  auto parts = split(value);
  return parseAuthorizationHeader(parts.size() < 2 ? value : parts[1], claim);
}

// The response wins over the request. A header that is present but empty also ends the search, and
// the name is lowered to match the keys made by decodeHeaders.
std::string fetchIDFromHeader(const rawDecoded& req, const rawDecoded& resp,
                              const std::string& name) {
  const std::string key = base::ToLowerASCII(name);
  if (auto it = resp.headers.find(key); it != resp.headers.end()) return it->second;
  if (auto it = req.headers.find(key); it != req.headers.end()) return it->second;
  return "";
}

// The result is spliced into the event text, so a failure must still yield valid JSON.
std::string HeadersJSON(const reflect::Map<std::string, std::string>& headers) {
  std::string out;
  if (encoding::json::Marshal(headers, &out)) return "{}";
  return out;
}

// Tells a missing body, sent as null, from one that is present but empty, sent as an empty string.
std::string BodyJSON(const rawDecoded& d) { return d.hasBody ? Quoted(d.body) : "null"; }

}  // namespace

// Returns the body in base64, with masked keys replaced if it is a JSON object. Anything else,
// such as plain text or a list, is encoded as received.
std::string maskRawBody(const std::string& body, const reflect::Slice<std::string>& masks) {
  Dynamic::Object object;
  base::Error err = encoding::json::Unmarshal(body, &object);
  // An object nested deeper than the stack lets the codecs walk may hold
  // the masked keys anywhere: with masks to apply it is withheld rather
  // than sent as received. (Masking never enters a list, so a list goes out
  // as received whatever its depth.)
  const std::string_view text = base::TrimSpace(body);
  if (!masks.empty() && !text.empty() && text.front() == '{' &&
      base::Is(err, encoding::json::ErrExceededMaxDepth)) {
    return "";
  }
  if (err || object.IsNil()) return cloud::crypto::Base64(body);
  if (!masks.empty()) maskData(object, masks);
  std::string json;
  // If the masked object cannot be written out, falling back to the original body would reveal the
  // masked keys, so with masks set the result is empty.
  if (encoding::json::Marshal(object, &json)) {
    return masks.empty() ? cloud::crypto::Base64(body) : "";
  }
  return cloud::crypto::Base64(json);
}

// Splits a raw message at the first blank line. Without one the whole text is taken as the head,
// because substr with npos runs to the end, and hasBody is expected to stay false, as it does when
// capture is disabled.
rawDecoded decodeRawData(const std::string& raw, const reflect::Slice<std::string>& headerMasks,
                         const reflect::Slice<std::string>& bodyMasks, bool disableBody) {
  rawDecoded d;
  const size_t sep = raw.find("\r\n\r\n");
  d.headers = decodeHeaders(raw.substr(0, sep), headerMasks);
  if (sep != std::string::npos && !disableBody) {
    const std::string body = raw.substr(sep + 4);
    d.hasBody = true;
    d.body = body.empty() ? "" : maskRawBody(body, bodyMasks);
  }
  return d;
}

// Takes the target from a request line such as "GET /p?x=1 HTTP/1.1", giving "/p?x=1". With fewer
// than three fields, or no line end at all, the default path is used.
std::string buildURI(const std::string& raw, const std::string& defaultPath) {
  const size_t nl = raw.find("\r\n");
  if (nl == std::string::npos) return defaultPath;
  std::istringstream line(raw.substr(0, nl));
  std::vector<std::string> fields;
  for (std::string f; line >> f;) fields.push_back(f);
  return fields.size() > 2 ? fields[1] : defaultPath;
}

// Returns the trimmed text between the first occurrence of word and the next one, or the end:
// "Bearer abc" with "Bearer" gives "abc". An absent word gives an empty string.
std::string fetchTokenPayload(const std::string& token, const std::string& word) {
  size_t at = token.find(word);
  if (at == std::string::npos) return "";
  const size_t start = at + word.size();
  const size_t next = token.find(word, start);
  return std::string(base::TrimSpace(std::string_view(token).substr(
      start, next == std::string::npos ? std::string::npos : next - start)));
}

// Decodes the claims part of a token and returns the named claim if it is a string. Every failure,
// be it padding, bad base64, bad JSON or a missing claim, ends in an empty string, which callers
// read as no user.
std::string parseAuthorizationHeader(const std::string& token, const std::string& claim) {
  if (token.empty() || token.find('=') != std::string::npos) return "";
  std::string decoded;
  if (cloud::crypto::DecodeBase64(token, &decoded)) return "";
  Dynamic::Object payload;
  if (encoding::json::Unmarshal(decoded, &payload)) return "";
  auto it = payload.find(claim);
  if (it == payload.end()) return "";
  const std::string* s = it->second.As<std::string>();
  return s ? *s : "";
}

// Before Init there is no configuration, so the prefix is empty.
std::string MoesifUlvo::GetEnvPrefix() const { return moesifConf ? moesifConf->EnvPrefix : ""; }

// Reports the rate applied to the latest record once WriteData has run, since that overwrites the
// value per record; until then it is the one set by Init.
int MoesifUlvo::SamplingPercentage() const {
  std::lock_guard lock(mu_);
  return samplingPercentage;
}

std::string MoesifUlvo::ETag() const {
  std::lock_guard lock(mu_);
  return eTag;
}

base::Error MoesifUlvo::Init(const reflect::Dynamic& settings) {
  moesifConf = std::make_shared<MoesifConf>();
  log_ = analytics::logger::Log().WithField("prefix", "moesif-ulvo");
  if (base::Error err =
          loadUlvoConf(*this, log_, settings, moesifConf.get(), kMoesifUlvoDefaultEnv)) {
    return err;
  }
  const MoesifConf& c = *moesifConf;
  std::string endpoint;
  // Zero stands for "not set": a missing or non-numeric entry leaves it in place, and the client
  // then falls back to its own default.
  int64_t numbers[3] = {0, 0, 0};
  if (c.EnableBulk && !c.BulkConfig.empty()) {
    if (auto it = c.BulkConfig.find("api_endpoint"); it != c.BulkConfig.end()) {
      if (const std::string* s = it->second.As<std::string>()) endpoint = *s;
    }
    const char* keys[3] = {"event_queue_size", "batch_size", "timer_wake_up_seconds"};
    for (int i = 0; i < 3; ++i) {
      auto it = c.BulkConfig.find(keys[i]);
      if (it != c.BulkConfig.end() && !IntegerOf(it->second, &numbers[i])) {
        log_.Warnf("bulk_config %s is not a number; the client's default is used", keys[i]);
      }
    }
  }
  moesifAPI =
      std::make_unique<MoesifClient>(c.ApplicationID, endpoint, numbers[0], numbers[1], numbers[2]);
  {
    // These values hold if the fetch below fails: everything is sampled until a configuration
    // arrives.
    std::lock_guard lock(mu_);
    samplingPercentage = 100;
    lastUpdatedTime = moesifNow().UTC();
  }
  httpclient::Response resp;
  // A failed fetch is only logged and Init still succeeds, so events can flow while the
  // configuration service is down.
  if (base::Error err = moesifAPI->GetAppConfig(base::Background(), &resp)) {
    log_.Debug("Error fetching application configuration on initilization with err -  " +
               err.Message());
  } else {
    std::lock_guard lock(mu_);
    parseConfiguration(resp);
  }
  log_.Info(GetName() + " Initialized");
  return {};
}

// The caller must hold mu_. Both Init and refresh fetch the response first and take the lock only
// for this step.
void MoesifUlvo::parseConfiguration(const httpclient::Response& resp) {
  if (resp.status < 200 || resp.status > 299) {
    // An error page is no configuration: the one held stays in force.
    log_.Errorf("Couldn't parse configuration: status %d", int64_t(resp.status));
    return;
  }
  Dynamic::Object doc;
  if (!encoding::json::Unmarshal(resp.body, &doc) && !doc.IsNil()) {
    // Merged key by key, so a setting that the new document leaves out keeps its former value.
    for (auto& [k, v] : doc) appConfig[k] = v;
    if (auto it = doc.find("sample_rate"); it != doc.end()) {
      int64_t rate;
      if (IntegerOf(it->second, &rate)) samplingPercentage = int(rate);
    }
    // Unlike appConfig, the user and company maps are replaced whole, so an entry absent from the
    // new map no longer applies.
    if (auto it = doc.find("user_sample_rate"); it != doc.end()) {
      if (const auto* m = it->second.As<Dynamic::Object>()) userSampleRateMap = *m;
    }
    if (auto it = doc.find("company_sample_rate"); it != doc.end()) {
      if (const auto* m = it->second.As<Dynamic::Object>()) companySampleRateMap = *m;
    }
  }
  for (const auto& [name, value] : resp.headers) {
    if (name == "x-moesif-config-etag") {
      eTag = value;
      break;
    }
  }
  lastUpdatedTime = moesifNow().UTC();
}

// The most specific rate wins: user, then company, then the application's sample_rate, then 100.
// An entry that is not a number is passed over in favour of the next level. The caller must hold
// mu_ and clamps the result.
int MoesifUlvo::getSamplingPercentage(const std::string& userID,
                                      const std::string& companyID) const {
  int64_t rate;
  if (!userID.empty()) {
    auto it = userSampleRateMap.find(userID);
    if (it != userSampleRateMap.end() && IntegerOf(it->second, &rate)) return int(rate);
  }
  if (!companyID.empty()) {
    auto it = companySampleRateMap.find(companyID);
    if (it != companySampleRateMap.end() && IntegerOf(it->second, &rate)) return int(rate);
  }
  auto it = appConfig.find("sample_rate");
  if (it != appConfig.end() && IntegerOf(it->second, &rate)) return int(rate);
  return 100;
}

// Tries the configured ID header, the record's alias, its OAuth ID and finally the credentials
// header, and stops at the first that is not empty. The headers passed in are already masked, so a
// masked ID header yields the mask text.
std::string MoesifUlvo::userID(const AnalyticsRecord& r, const rawDecoded& req,
                               const rawDecoded& resp) const {
  const MoesifConf& c = *moesifConf;
  if (!c.UserIDHeader.empty()) {
    std::string id = fetchIDFromHeader(req, resp, c.UserIDHeader);
    if (!id.empty()) return id;
  }
  if (!r.Alias.empty()) return r.Alias;
  if (!r.OauthID.empty()) return r.OauthID;
  const std::string header = c.AuthorizationHeaderName.empty()
                                 ? "authorization"
                                 : base::ToLowerASCII(c.AuthorizationHeaderName);
  const std::string claim =
      c.AuthorizationUserIdField.empty() ? "sub" : base::ToLowerASCII(c.AuthorizationUserIdField);
  auto it = req.headers.find(header);
  if (it == req.headers.end()) return "";
  return UserFromCredentials(it->second, claim);
}

// Fetches the configuration again when the client reports a tag other than the one held and more
// than 60 seconds have passed: after an update at 12:00:00, 12:01:00 is still too early. The fetch
// itself runs without the lock, so a slow service does not block other batches.
void MoesifUlvo::refresh(const base::Context& ctx) {
  const std::string version = moesifAPI->GetETag();
  {
    std::lock_guard lock(mu_);
    const base::Time now = moesifNow().UTC();
    if (version.empty() || eTag.empty() || version == eTag ||
        !now.After(lastUpdatedTime.Add(base::kSecond * 60))) {
      return;
    }
    // The clock moves before the fetch, whatever it gives: a service that
    // fails or stalls is asked again a minute later, not for every record,
    // and concurrent batches do not fetch side by side.
    lastUpdatedTime = now;
  }
  httpclient::Response resp;
  if (base::Error err = moesifAPI->GetAppConfig(ctx, &resp)) {
    analytics::logger::Log()
        .WithField("prefix", "moesif-ulvo")
        .Debug("Error fetching application configuration with err -  " + err.Message());
    return;
  }
  std::lock_guard lock(mu_);
  parseConfiguration(resp);
}

// A record that cannot be decoded or queued is logged and skipped while the rest of the batch goes
// on; an error is returned only when there is no client.
base::Error MoesifUlvo::WriteData(const base::Context& ctx, const Batch& records) {
  log_.Debug("Attempting to write " + std::to_string(records.size()) + " records...");
  if (records.empty()) return {};
  if (!moesifAPI) return base::New("moesif: WriteData before a successful Init");
  const MoesifConf& c = *moesifConf;
  for (const reflect::Dynamic& element : records) {
    static const AnalyticsRecord kEmpty;
    const AnalyticsRecord* found = element.As<AnalyticsRecord>();
    const AnalyticsRecord& r = found ? *found : kEmpty;
    std::string rawReq, rawResp;
    if (base::Error err = encoding::json::DecodeBase64(r.RawRequest, &rawReq)) {
      log_.Error("Skipped a record whose raw_request is not base64: " + err.Message());
      continue;
    }
    if (base::Error err = encoding::json::DecodeBase64(r.RawResponse, &rawResp)) {
      log_.Error("Skipped a record whose raw_response is not base64: " + err.Message());
      continue;
    }
    // Masking happens here, before any header or body is used for the event, so the later steps
    // work on masked copies.
    const rawDecoded req = decodeRawData(rawReq, c.RequestHeaderMasks, c.RequestBodyMasks,
                                         c.DisableCaptureRequestBody);
    const rawDecoded resp = decodeRawData(rawResp, c.ResponseHeaderMasks, c.ResponseBodyMasks,
                                          c.DisableCaptureResponseBody);
    const std::string user = userID(r, req, resp);
    const std::string company =
        c.CompanyIDHeader.empty() ? "" : fetchIDFromHeader(req, resp, c.CompanyIDHeader);

    int rate;
    {
      // The lock is needed because a concurrent refresh may replace the rate maps. The clamp
      // bounds what the service sent: 250 becomes 100 and -5 becomes 0.
      std::lock_guard lock(mu_);
      rate = std::clamp(getSamplingPercentage(user, company), 0, 100);
      samplingPercentage = rate;
    }
    const int draw = moesifDraw();
    // Draws run from 0 to 99, so a rate of 100 passes every record and 0 passes none, which also
    // keeps the division by rate below from meeting zero. A rate of 30 gives a weight of (100 +
    // 15) / 30 = 3, and 60 gives 130 / 60 = 2.
    if (draw >= rate) {
      log_.Debug("Skipped Event due to sampling percentage: " + std::to_string(rate) +
                 " and random percentage: " + std::to_string(draw));
      continue;
    }
    // Each sent event stands for 100/rate events, rounded to the nearest.
    const int weight = (100 + rate / 2) / rate;

    std::string tags;
    // Tags go into the event as ready JSON without quoting, so a failure has to leave a valid
    // literal.
    if (encoding::json::Marshal(r.Tags, &tags)) tags = "null";
    // One UTC timestamp serves both halves of the event: the request carries it as is, the
    // response adds RequestTime in milliseconds.
    const base::Time at = r.TimeStamp.UTC();
    std::string event =
        "{\"request\":{\"time\":" + Quoted(at.FormatRFC3339Nano()) +
        ",\"uri\":" + Quoted(buildURI(rawReq, r.Path)) + ",\"verb\":" + Quoted(r.Method) +
        ",\"headers\":" + HeadersJSON(req.headers) + ",\"api_version\":" + Quoted(r.APIVersion) +
        ",\"ip_address\":" + Quoted(r.IPAddress) + ",\"body\":" + BodyJSON(req) +
        ",\"transfer_encoding\":\"base64\"},\"response\":{\"time\":" +
        Quoted(at.Add(base::kMillisecond * r.RequestTime).FormatRFC3339Nano()) +
        ",\"status\":" + std::to_string(r.ResponseCode) +
        ",\"headers\":" + HeadersJSON(resp.headers) + ",\"body\":" + BodyJSON(resp) +
        ",\"transfer_encoding\":\"base64\"},\"session_token\":" + Quoted(r.APIKey) +
        ",\"user_id\":" + Quoted(user) + ",\"company_id\":" + Quoted(company) +
        ",\"metadata\":{\"vorl\":{\"api_name\":" + Quoted(r.APIName) + ",\"tags\":" + tags +
        "}},\"direction\":\"Incoming\",\"weight\":" + std::to_string(weight) + "}";
    if (base::Error err = moesifAPI->QueueEvent(std::move(event))) {
      // The record itself is not printed: it carries the API key and the
      // raw messages, credentials included.
      log_.Errorf("Error while writing the record of API %q %v", r.APIID, err);
    }
    // Runs after each record that passed sampling; it returns before any fetch while the tag is
    // unchanged, so the usual cost is small.
    refresh(ctx);
  }
  log_.Info("Purged " + std::to_string(records.size()) + " records...");
  return {};
}

// Only bulk mode has events to flush here; without it, or before Init, this does nothing. A
// delivery error is both logged and returned to the caller.
base::Error MoesifUlvo::Shutdown() {
  if (moesifConf && moesifConf->EnableBulk && moesifAPI) {
    log_.Info("Flushing bulked records...");
    base::Error err = NotDeliveredError("moesif", "events", moesifAPI->Flush());
    if (err) log_.Error(err.Message());
    return err;
  }
  return {};
}

}  // namespace norq::analytics::ulvos::exporters
