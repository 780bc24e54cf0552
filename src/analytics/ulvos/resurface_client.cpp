/*
 * Turns an HTTP request and its response into one JSON message and delivers messages in batches to
 * a configured URL. SendHTTPMessage formats the message and queues it on the batcher, the batcher
 * calls Post with a batch, and Post sends it as newline-delimited JSON. Delivery problems are
 * logged and not returned to the caller. Without a usable URL the client still exists but has no
 * batcher.
 */
#include "analytics/ulvos/resurface_client.h"

#include "analytics/logger/log.h"
#include "base/ascii.h"
#include "cloud/http/client.h"
#include "encoding/json/string_codec.h"

namespace norq::analytics::ulvos {

namespace {

// Appends one [name,value] pair to an array whose opening bracket is already in out. A length of 1
// means only that bracket is there, so the first pair gets no comma.
void Pair(std::string* out, const std::string& name, const std::string& value) {
  *out += out->size() > 1 ? ",[" : "[";
  encoding::json::AppendQuoted(*out, name, false);
  *out += ",";
  encoding::json::AppendQuoted(*out, value, false);
  *out += "]";
}

}  // namespace

base::Error ResurfaceClient::New(std::string rules, std::string url, std::vector<std::string> queue,
                                 std::unique_ptr<ResurfaceClient>* out) {
  cloud::http::URL u;
  // An empty, unparsable, non-HTTP or hostless URL is not an error: the client is made disabled
  // and New still succeeds. The test must precede the move of url below.
  bool enabled = !url.empty() && !cloud::http::ParseURL(url, &u) &&
                 (u.Scheme == "http" || u.Scheme == "https") && !u.Host.empty();
  out->reset(new ResurfaceClient(std::move(rules), std::move(url), std::move(queue), enabled));
  return {};
}

ResurfaceClient::ResurfaceClient(std::string rules, std::string url, std::vector<std::string> queue,
                                 bool enabled)
    : rules_(std::move(rules)), url_(std::move(url)), queue_(std::move(queue)), enabled_(enabled) {
  if (!enabled_) return;
  EventBatcherOptions o;
  o.queue_size = 10000;
  o.batch_size = 128;
  o.interval = base::kSecond;
  // The callback holds this, so the client must stay at the same address for as long as the
  // batcher can call it.
  o.send = [this](std::vector<std::string> batch) { Post(std::move(batch)); };
  batcher_ = std::make_unique<EventBatcher>(std::move(o));
}

std::string ResurfaceClient::Message(const ResurfaceResponse& resp, const ResurfaceRequest& req,
                                     int64_t nowMs, int64_t intervalMs,
                                     const std::map<std::string, std::string>& custom) {
  std::string m = "[";
  Pair(&m, "request_method", req.Method);
  std::string url = req.URLText;
  // A request with only a path gets scheme and host put in front: Host shop and text /items are
  // joined directly, so the text must bring its own slash.
  if (req.URL.Scheme.empty() && !req.Host.empty()) url = "http://" + req.Host + url;
  Pair(&m, "request_url", url);
  for (const auto& [name, values] : req.Header) {
    // A header with two values yields two pairs of the same name, so no value is merged or lost.
    for (const std::string& v : values) Pair(&m, "request_header:" + base::ToLowerASCII(name), v);
  }
  if (!req.Body.empty()) Pair(&m, "request_body", req.Body);
  Pair(&m, "response_code", std::to_string(resp.StatusCode));
  for (const auto& [name, values] : resp.Header) {
    for (const std::string& v : values) Pair(&m, "response_header:" + base::ToLowerASCII(name), v);
  }
  if (!resp.Body.empty()) Pair(&m, "response_body", resp.Body);
  for (const auto& [name, value] : custom)
    Pair(&m, "custom_field:" + base::ToLowerASCII(name), value);
  Pair(&m, "now", std::to_string(nowMs));
  Pair(&m, "interval", std::to_string(intervalMs));
  return m + "]";
}

void ResurfaceClient::SendHTTPMessage(const ResurfaceResponse& resp, const ResurfaceRequest& req,
                                      int64_t nowMs, int64_t intervalMs,
                                      const std::map<std::string, std::string>& custom) {
  // This check must come first, as a disabled client's batcher_ is null.
  if (!Enabled()) return;
  if (base::Error err = batcher_->Enqueue(Message(resp, req, nowMs, intervalMs, custom))) {
    analytics::logger::Log()
        .WithField("prefix", "resurface-ulvo")
        .Error("Resurface message dropped: " + err.Message());
  }
}

void ResurfaceClient::Stop() {
  if (stopped_.exchange(true)) return;
  // Only the first Stop flushes; a disabled client has nothing to flush.
  if (batcher_) batcher_->Flush();
}

void ResurfaceClient::Post(std::vector<std::string> batch) const {
  std::string body;
  // Each message ends with its own newline, the last included, so three messages make three lines.
  for (const std::string& m : batch) body += m + "\n";
  cloud::http::Request req{
      "POST", url_, {{"Content-Type", "application/ndjson; charset=UTF-8"}}, std::move(body)};
  cloud::http::Response resp;
  base::Error err = cloud::http::Client().Do(base::Background(), req, &resp);
  auto log = analytics::logger::Log().WithField("prefix", "resurface-ulvo");
  // A failed batch is logged with its size and not queued again, whether the transport failed or
  // the status was outside 200 to 299.
  if (err) {
    log.Errorf("Couldn't submit %d messages to resurface: %v", int64_t(batch.size()), err);
  } else if (resp.status < 200 || resp.status > 299) {
    log.Errorf("Couldn't submit %d messages to resurface: status %d", int64_t(batch.size()),
               int64_t(resp.status));
  }
}

}  // namespace norq::analytics::ulvos
