/*
 * Turns analytics records into HTTP request and response messages and hands them to a capture
 * client on a worker thread. WriteData only queues a copy of the batch on data_; writeData,
 * running on worker_, takes each record, has mapRawData rebuild the messages from the record's
 * fields and its Base64 raw text, and passes them to logger_. Init must succeed before batches
 * with records are accepted. Flush and Shutdown both close the channel and join the worker through
 * drain, after which Flush starts a new pair and Shutdown stops logger_.
 */
#include "analytics/ulvos/exporters/resurface.h"

#include <sstream>

#include "analytics/analytics_record.h"
#include "analytics/logger/log.h"
#include "analytics/ulvos/ulvo_env.h"
#include "base/ascii.h"
#include "encoding/json/base64.h"
#include "neturl/url.h"

namespace norq::analytics::ulvos::exporters {

namespace {

// Go's textproto.CanonicalMIMEHeaderKey for plain token names.
std::string Canonical(std::string name) {
  bool upper = true;
  // Upper case at the start and after each hyphen, lower case elsewhere: content-TYPE becomes
  // Content-Type. The lookups of Host, Transfer-Encoding and the others below depend on this form.
  for (char& c : name) {
    c = upper ? base::ToUpperASCII(c) : base::ToLowerASCII(c);
    upper = c == '-';
  }
  return name;
}

std::vector<std::string> SplitAll(const std::string& s, const std::string& sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  // sep must not be empty, since find would then match at start forever. The result has at least
  // one part: an empty s gives one empty string.
  for (size_t at; (at = s.find(sep, start)) != std::string::npos; start = at + sep.size()) {
    parts.push_back(s.substr(start, at - start));
  }
  parts.push_back(s.substr(start));
  return parts;
}

std::vector<std::string> Fields(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string f; in >> f;) out.push_back(f);
  return out;
}

// Splits s at the first sep into before and after ("" when absent).
void Cut(const std::string& s, const std::string& sep, std::string* before, std::string* after) {
  const size_t at = s.find(sep);
  *before = s.substr(0, at);
  *after = at == std::string::npos ? "" : s.substr(at + sep.size());
}

}  // namespace

ResurfaceHeaders parseHeaders(const std::string& text, const ResurfaceHeaders* existing) {
  // Works on a copy, so the caller may pass the same map that receives the result, as the trailer
  // step does. Repeated names gather their values in order.
  ResurfaceHeaders headers = existing ? *existing : ResurfaceHeaders{};
  for (const std::string& line : SplitAll(text, "\r\n")) {
    auto pieces = SplitAll(line, ": ");
    if (pieces.size() < 2) continue;
    headers[Canonical(pieces[0])].push_back(pieces[1]);
  }
  return headers;
}

// The record's own method, path, host and status win over the raw text, which fills in only what
// is empty or zero. After an error the outputs may be half filled and must not be used.
base::Error mapRawData(const AnalyticsRecord& r, std::map<std::string, std::string>* custom,
                       ResurfaceRequest* req, ResurfaceResponse* resp) {
  std::string rawReq, rawResp;
  if (base::Error err = encoding::json::DecodeBase64(r.RawRequest, &rawReq)) return err;
  if (base::Error err = encoding::json::DecodeBase64(r.RawResponse, &rawResp)) return err;
  std::string reqLine, reqRest, reqHead, reqBody;
  Cut(rawReq, "\r\n", &reqLine, &reqRest);
  Cut(reqRest, "\r\n\r\n", &reqHead, &reqBody);
  std::string statusLine, respRest, respHead, respBody;
  Cut(rawResp, "\r\n", &statusLine, &respRest);
  Cut(respRest, "\r\n\r\n", &respHead, &respBody);

  const std::vector<std::string> reqFields = Fields(reqLine);
  req->Method = r.Method;
  if (req->Method.empty()) {
    if (reqFields.empty()) return base::New("malformed request line");
    req->Method = reqFields[0];
  }
  std::string url;
  if (!r.Path.empty()) {
    url = r.Path;
    // The path comes from the record and the query from the raw target: /a with /x/a?b=1 gives
    // /a?b=1.
    if (reqFields.size() >= 2) {
      const size_t q = reqFields[1].find('?');
      if (q != std::string::npos) url += reqFields[1].substr(q);
    }
  } else {
    if (reqFields.size() < 2) return base::New("malformed request line");
    url = reqFields[1];
  }
  if (url.find("://") == std::string::npos && url.rfind('/', 0) != 0) url = "/" + url;
  // The parser's error quotes the URL, query and all.
  if (neturl::ParseURL(url, &req->URL)) return base::New("malformed request URL");
  req->URLText = url;
  req->Header = parseHeaders(reqHead, nullptr);
  if (req->Header.count("X-Forwarded-For") == 0) req->Header["X-Forwarded-For"] = {r.IPAddress};
  req->Host = r.Host;
  if (req->Host.empty()) {
    auto it = req->Header.find("Host");
    if (it != req->Header.end() && !it->second.empty()) req->Host = it->second[0];
  }
  req->Body = reqBody;
  req->RequestURI = req->URL.Scheme.empty() ? "" : url;

  const std::pair<const char*, const std::string*> ids[] = {
      {"API-ID", &r.APIID},           {"API-Key", &r.APIKey},   {"API-Name", &r.APIName},
      {"API-Version", &r.APIVersion}, {"Oauth-ID", &r.OauthID}, {"Org-ID", &r.OrgID}};
  custom->clear();
  for (const auto& [name, value] : ids) {
    if (!value->empty()) (*custom)[std::string("vorl-") + name] = *value;
  }

  resp->StatusCode = r.ResponseCode;
  if (resp->StatusCode == 0) {
    const std::vector<std::string> statusFields = Fields(statusLine);
    int64_t code = 0;
    bool ok = statusFields.size() >= 2 && !statusFields[1].empty();
    for (char c : ok ? statusFields[1] : std::string()) {
      // Testing code before the multiplication bounds it at 1000009, so a long run of digits
      // cannot overflow. "HTTP/1.1 404 Not Found" gives 404.
      if (c < '0' || c > '9' || code > 100000) {
        ok = false;
        break;
      }
      code = code * 10 + (c - '0');
    }
    if (!ok) return base::New("malformed status line");
    resp->StatusCode = code;
  }
  resp->Header = parseHeaders(respHead, nullptr);
  resp->Body = respBody;
  auto te = resp->Header.find("Transfer-Encoding");
  if (!resp->Body.empty() && te != resp->Header.end() && !te->second.empty() &&
      te->second[0] == "chunked" && resp->Header.count("Trailer") > 0) {
    const size_t last = resp->Body.rfind("0\r\n");
    if (last != std::string::npos) {
      // For a body ending in "0\r\nExpires: x\r\n\r\n", Expires is added to the headers already
      // parsed, and the body is kept up to and including "0\r\n", which is 3 characters long.
      resp->Header = parseHeaders(resp->Body.substr(last + 3), &resp->Header);
      resp->Body = resp->Body.substr(0, last + 3);
    }
  }
  return {};
}

ResurfaceUlvo::~ResurfaceUlvo() {
  // data_ is null after Shutdown, so nothing is drained twice. Without the join, destroying a
  // joinable std::thread would end the process.
  if (data_) drain();
}

std::string ResurfaceUlvo::GetEnvPrefix() const { return config_ ? config_->EnvPrefix : ""; }

base::Error ResurfaceUlvo::Init(const reflect::Dynamic& settings) {
  config_ = std::make_shared<ResurfaceUlvoConfig>();
  log_ = analytics::logger::Log().WithField("prefix", "resurface-ulvo");
  if (base::Error err = decodeUlvoConf(settings, config_.get())) {
    log_.Debug("Failed to decode configuration: " + err.Message());
    return err;
  }
  processUlvoEnvVars(*this, log_, config_.get(), kResurfaceUlvoDefaultEnv);
  std::optional<std::vector<std::string>> queue;
  // A nil queue setting stays nullopt, so the client can tell it from a list that is present but
  // empty.
  if (!config_->Queue.IsNil()) queue.emplace(config_->Queue.begin(), config_->Queue.end());
  if (base::Error err =
          ResurfaceClient::New(config_->Rules, config_->URL, std::move(queue), &logger_)) {
    log_.Error(err.Message());
    return err;
  }
  // No worker is started for a disabled client, so there is no channel and WriteData refuses any
  // batch that has records.
  if (!logger_->Enabled()) {
    // append, not +: GCC 12 at -O2 warns falsely (-Warray-bounds) on + here.
    log_.Info(GetName().append(" Initialized (Logger disabled)"));
    return base::New("logger is not enabled");
  }
  initWorker();
  // append, not +: GCC 12 at -O2 warns falsely (-Warray-bounds) on + here.
  log_.Info(GetName().append(" Initialized"));
  return {};
}

void ResurfaceUlvo::initWorker() {
  // An earlier worker must have been joined before this runs, because assigning over a joinable
  // std::thread terminates the process. The thread takes the raw channel pointer rather than
  // reading data_, and drain joins it before data_ is replaced or reset.
  data_ = std::make_unique<Channel>(5);
  worker_ = std::thread([this, data = data_.get()] { writeData(data); });
  enabled_ = true;
}

void ResurfaceUlvo::drain() {
  // New batches are turned away first; closing the channel then lets the worker's Receive loop
  // end, and the join waits for that.
  enabled_ = false;
  if (data_) data_->Close();
  if (worker_.joinable()) worker_.join();
}

base::Error ResurfaceUlvo::WriteData(const base::Context& ctx, const Batch& records) {
  log_.Debug("Writing " + std::to_string(records.size()) + " records");
  if (!enabled_ || !data_) {
    if (records.empty()) return {};
    return base::New("resurface ulvo is not running: " + std::to_string(records.size()) +
                     " records not written");
  }
  // The worker may read the batch after this call returns, so it gets its own copy. Success means
  // queued, not sent: a record that fails in writeData shows up only in the log.
  if (!data_->Send(std::make_shared<const Batch>(records), ctx)) {
    if (ctx.IsDone()) return ctx.Err();
    return base::New("resurface ulvo is shutting down: " + std::to_string(records.size()) +
                     " records not written");
  }
  log_.Info("Purged " + std::to_string(records.size()) + " records...");
  return {};
}

void ResurfaceUlvo::writeData(Channel* data) {
  while (auto batch = data->Receive()) {
    for (const reflect::Dynamic& element : **batch) {
      const AnalyticsRecord* r = element.As<AnalyticsRecord>();
      if (r == nullptr) {
        log_.Error("Error decoding analytic record");
        continue;
      }
      if (r->RawRequest.empty() && r->RawResponse.empty()) {
        log_.Warn("Record dropped. Please enable Detailed Logging.");
        continue;
      }
      std::map<std::string, std::string> custom;
      ResurfaceRequest req;
      ResurfaceResponse resp;
      if (base::Error err = mapRawData(*r, &custom, &req, &resp)) {
        // Named by its identifiers: the record's raw messages and key stay
        // out of the log.
        log_.WithField("api_id", r->APIID)
            .WithField("org_id", r->OrgID)
            .WithField("path", r->Path)
            .Error(err.Message());
        continue;
      }
      // Seconds become milliseconds, so 1700000000 is passed as 1700000000000 and any fraction of
      // a second is lost.
      logger_->SendHTTPMessage(resp, req, r->TimeStamp.Unix() * 1000, r->RequestTime, custom);
    }
    log_.Info("Wrote " + std::to_string((*batch)->size()) + " records...");
  }
}

std::vector<std::string> ResurfaceUlvo::Queue() const {
  return logger_ ? logger_->Queue() : std::vector<std::string>{};
}

base::Error ResurfaceUlvo::Flush() {
  if (!data_) return base::New("resurface ulvo is not running");
  // Ending the worker is how Flush waits for it; a batch written before the new one starts is
  // refused with an error.
  drain();
  initWorker();
  return {};
}

base::Error ResurfaceUlvo::Shutdown() {
  // The worker uses logger_, so it is joined before Stop is called. Resetting data_ makes a later
  // Flush return an error and lets the destructor skip drain.
  if (data_) drain();
  data_.reset();
  if (!logger_) return {};
  base::Error err = NotDeliveredError("resurface", "messages", logger_->Stop());
  if (err) log_.Error(err.Message());
  return err;
}

}  // namespace norq::analytics::ulvos::exporters
