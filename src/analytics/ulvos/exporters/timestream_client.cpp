/*
 * Sends Timestream calls as signed JSON POSTs. WriteRecords serializes its input once, gets the
 * cell's address from endpoint() and passes both to call(), which fetches credentials, signs,
 * sends and turns any answer outside 2xx into an error. endpoint() uses call() too, to ask the
 * regional host for the address, which it keeps in url_ with its expiry for all threads. When a
 * cell answers InvalidEndpointException, WriteRecords drops that address through forget() and goes
 * round a second time.
 */
#include "analytics/ulvos/exporters/timestream_client.h"

#include <algorithm>

#include "base/gofmt.h"
#include "base/strconv.h"
#include "cloud/aws/api_error.h"
#include "cloud/aws/sigv4.h"
#include "encoding/json/document.h"
#include "encoding/json/string_codec.h"
#include "runtime/blocking_region.h"

namespace norq::analytics::ulvos::exporters {

namespace {

using encoding::json::Document;

// Both names are compared with codes that CleanCode has stripped, so they carry no namespace.
constexpr const char kInvalidEndpoint[] = "InvalidEndpointException";
constexpr const char kRejectedRecords[] = "RejectedRecordsException";
// A cache period beyond a century is kept for a century, so that the
// expiry stays a representable time.
constexpr int64_t kMaxCacheMinutes = 100LL * 366 * 24 * 60;

void Quote(std::string& out, std::string_view s) { encoding::json::AppendQuoted(out, s, false); }

// True only for a JSON number that parses as a 64-bit decimal integer. An absent member or one of
// another type gives false and leaves *out alone, so callers set their default first.
bool Integer(const Document& d, std::string_view key, int64_t* out) {
  const Document* v = d.ObjectMember(key);
  return v && v->type() == Document::Type::kNumber && !base::ParseInt(v->Text(), 10, 64, out);
}

// "com.amazonaws.timestream.v20181101#ThrottlingException" or
// "Code:http://..." name the code after "#" and before ":".
std::string CleanCode(std::string code) {
  if (size_t colon = code.find(':'); colon != std::string::npos) code = code.substr(0, colon);
  if (size_t hash = code.rfind('#'); hash != std::string::npos) code = code.substr(hash + 1);
  return code;
}

// The region becomes part of the discovery host name, so a dot, slash or colon in it could point
// the request at another host. "us-east-1" passes. The empty check is needed since all_of holds
// for an empty string.
bool ValidRegion(const std::string& region) {
  return !region.empty() && std::all_of(region.begin(), region.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// Written by hand in name order, so a new member has to go in at its place in that order. All
// values are quoted strings, including Time and numeric measures: 200 is sent as "200".
void AppendRecord(std::string& out, const TimestreamRecord& r) {
  out += "{\"Dimensions\":[";
  for (size_t i = 0; i < r.Dimensions.size(); ++i) {
    const TimestreamDimension& d = r.Dimensions[i];
    if (i) out += ',';
    out += "{\"DimensionValueType\":";
    Quote(out, d.DimensionValueType);
    out += ",\"Name\":";
    Quote(out, d.Name);
    out += ",\"Value\":";
    Quote(out, d.Value);
    out += '}';
  }
  out += "],\"MeasureName\":";
  Quote(out, r.MeasureName);
  out += ",\"MeasureValueType\":";
  Quote(out, r.MeasureValueType);
  out += ",\"MeasureValues\":[";
  for (size_t i = 0; i < r.MeasureValues.size(); ++i) {
    const TimestreamMeasureValue& m = r.MeasureValues[i];
    if (i) out += ',';
    out += "{\"Name\":";
    Quote(out, m.Name);
    out += ",\"Type\":";
    Quote(out, m.Type);
    out += ",\"Value\":";
    Quote(out, m.Value);
    out += '}';
  }
  out += "],\"Time\":";
  Quote(out, r.Time);
  out += ",\"TimeUnit\":";
  Quote(out, r.TimeUnit);
  out += '}';
}

// A missing or malformed list gives an empty vector, so users must check before taking the first
// entry.
std::vector<TimestreamRejectedRecord> RejectedOf(const Document& doc) {
  std::vector<TimestreamRejectedRecord> out;
  const Document* list = doc.ObjectMember("RejectedRecords");
  if (!list || list->type() != Document::Type::kArray) return out;
  for (const Document& item : list->Items()) {
    TimestreamRejectedRecord r;
    Integer(item, "RecordIndex", &r.RecordIndex);
    r.Reason = item.StringMember("Reason");
    // The flag tells an answered version 0 from no version at all.
    r.HasExistingVersion = Integer(item, "ExistingVersion", &r.ExistingVersion);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

std::string RejectedRecordsException::Message() const {
  std::string out = kRejectedRecords;
  if (!ErrorMessage.empty()) out += ": " + ErrorMessage;
  return out;
}

std::string timestreamWriteRecordsBody(const TimestreamWriteRecordsInput& input) {
  std::string out = "{\"DatabaseName\":";
  Quote(out, input.DatabaseName);
  out += ",\"Records\":[";
  for (size_t i = 0; i < input.Records.size(); ++i) {
    if (i) out += ',';
    AppendRecord(out, input.Records[i]);
  }
  out += "],\"TableName\":";
  Quote(out, input.TableName);
  out += '}';
  return out;
}

TimestreamWriteClient::TimestreamWriteClient(cloud::aws::Config cfg, Clock now)
    : cfg_(std::move(cfg)), now_(std::move(now)) {}

base::Error TimestreamWriteClient::WriteRecords(const base::Context& ctx,
                                                const TimestreamWriteRecordsInput& input) {
  // The body does not depend on the cell, so both rounds share it; call() signs it anew for each
  // address.
  const std::string body = timestreamWriteRecordsBody(input);
  base::Error err;
  for (int round = 0; round < 2; ++round) {
    std::string url;
    if (base::Error e = endpoint(ctx, &url)) {
      // Errors from call() already name their operation; this one concerns discovery, so it is
      // wrapped to show which write it stopped.
      return cloud::aws::OperationError(kTimestreamServiceName, "WriteRecords", e);
    }
    std::string answer;
    err = call(ctx, url, "WriteRecords", body, &answer);
    // Success and all other errors leave here. Only a moved cell leads to a second round, and a
    // second such refusal falls out of the loop as the result.
    if (cloud::aws::ErrorCode(err) != kInvalidEndpoint) return err;
    forget(url);
  }
  return err;
}

// Looks at the kept address, takes discovering_, looks again, and only then asks the service. mu_
// is not held during the request, so forget() and other readers do not wait on the network.
base::Error TimestreamWriteClient::endpoint(const base::Context& ctx, std::string* url) {
  const auto kept = [&] {
    std::lock_guard lock(mu_);
    // The expiry instant itself counts as expired: an address kept for 10 minutes is used at 9:59
    // and asked for again at 10:00.
    if (url_.empty() || !now_().Before(expires_)) return false;
    *url = url_;
    return true;
  };
  if (kept()) return {};
  // The thread discovering waits on the service, so waiting for it is a
  // wait on the peer as well.
  std::unique_lock discovering(discovering_, std::defer_lock);
  {
    runtime::BlockingRegion region;
    discovering.lock();
  }
  // Another thread may have stored an address while this one waited; without this look each waiter
  // would repeat the discovery. If that thread failed, nothing usable is kept and this one tries
  // for itself.
  if (kept()) return {};
  if (!ValidRegion(cfg_.Region)) {
    return base::Errorf("failed to discover endpoint: invalid AWS region %q", cfg_.Region);
  }
  std::string answer;
  if (base::Error err = call(ctx, "https://ingest.timestream." + cfg_.Region + ".amazonaws.com",
                             "DescribeEndpoints", "{}", &answer)) {
    return base::Errorf("failed to discover endpoint: %w", err);
  }
  Document doc;
  if (base::Error err = Document::Parse(answer, &doc)) {
    return base::Errorf("failed to discover endpoint: %w", err);
  }
  const Document* list = doc.ObjectMember("Endpoints");
  if (!list || list->type() != Document::Type::kArray || list->Items().empty() ||
      list->Items().front().StringMember("Address").empty()) {
    return base::New("failed to discover endpoint: DescribeEndpoints returned no endpoint");
  }
  const Document& first = list->Items().front();
  std::string address = first.StringMember("Address");
  // An address that brings its own scheme keeps it. Trailing slashes go because call() appends
  // one.
  if (address.find("://") == std::string::npos) address = "https://" + address;
  while (!address.empty() && address.back() == '/') address.pop_back();
  // An absent period stays 0 and a negative one is raised to 0: the address then serves this call
  // but is already expired for the next.
  int64_t minutes = 0;
  Integer(first, "CachePeriodInMinutes", &minutes);
  minutes = std::clamp<int64_t>(minutes, 0, kMaxCacheMinutes);
  // mu_ is taken while discovering_ is held, never the other way round, so the two cannot
  // deadlock. The period counts from the arrival of the answer.
  std::lock_guard lock(mu_);
  url_ = address;
  expires_ = now_().Add(base::kMinute * minutes);
  *url = url_;
  return {};
}

void TimestreamWriteClient::forget(const std::string& url) {
  std::lock_guard lock(mu_);
  // Compared first because another thread may have moved on already: if two calls are refused by
  // cell A and one has since stored B, the other's forget(A) must leave B in place. Clearing url_
  // is enough, since an empty one is never used whatever expires_ says.
  if (url_ == url) url_.clear();
}

// Shared by discovery and writes. *answer is set only on a 2xx status.
base::Error TimestreamWriteClient::call(const base::Context& ctx, const std::string& url,
                                        const std::string& operation, const std::string& body,
                                        std::string* answer) const {
  cloud::aws::Credentials creds;
  if (base::Error err = cfg_.Credentials->Retrieve(ctx, &creds)) {
    return cloud::aws::OperationError(kTimestreamServiceName, operation,
                                      base::Errorf("failed to retrieve credentials: %w", err));
  }
  httpclient::Request req;
  req.method = "POST";
  req.url = url + "/";
  req.body = body;
  // GCC 12 at -O2 warns falsely (-Warray-bounds) on + of a string made
  // from a constant; append builds the same string unwarned.
  req.headers = {{"Content-Type", "application/x-amz-json-1.0"},
                 {"X-Amz-Target", std::string(kTimestreamTargetPrefix).append(".") + operation}};
  // Signing comes last because the signature covers the headers and the body; a change after it
  // would make the signature invalid. The time is the real one, not now_, which only ages the
  // address.
  if (base::Error err = cloud::aws::SignRequest(&req, creds, cfg_.Region, kTimestreamSigningName,
                                                base::Time::Now())) {
    return cloud::aws::OperationError(kTimestreamServiceName, operation, err);
  }
  httpclient::Response resp;
  if (base::Error err = cfg_.HTTP.Do(ctx, req, &resp)) {
    return cloud::aws::OperationError(kTimestreamServiceName, operation, err);
  }
  if (resp.status / 100 == 2) {
    *answer = std::move(resp.body);
    return {};
  }
  Document doc;
  (void)Document::Parse(resp.body, &doc);
  // The header takes precedence, then the two body members, each tried only while the code is
  // still empty.
  std::string code = resp.Header("x-amzn-errortype");
  if (code.empty()) code = doc.StringMember("__type");
  if (code.empty()) code = doc.StringMember("code");
  code = CleanCode(code);
  // An answer that names no code, such as a proxy's 503 page, still gets one: "HTTP 503".
  if (code.empty()) code = base::Sprintf("HTTP %d", int64_t(resp.status));
  std::string message = doc.StringMember("message");
  if (message.empty()) message = doc.StringMember("Message");
  base::Error api =
      base::Error::From<cloud::aws::APIError>(kTimestreamServiceName, operation, resp.status,
                                              resp.Header("x-amzn-requestid"), code, message);
  if (code != kRejectedRecords) return api;
  // Wraps two errors under the first one's text, so that a caller can find the APIError with its
  // code and status as well as the list of rejected records.
  return base::Wrap(api.Message(),
                    {api, base::Error::From<RejectedRecordsException>(message, RejectedOf(doc))});
}

}  // namespace norq::analytics::ulvos::exporters
