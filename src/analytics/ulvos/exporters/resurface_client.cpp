/*
 * Turns a request and response pair into one JSON array and hands it to an in-memory queue or to a
 * background batcher that posts it. SendHTTPMessage runs the path: Details flattens the pair into
 * named values, the rules drop or rewrite them, and only what is left reaches Message. New settles
 * at creation which destination is used, if any, and Stop refuses new messages before it flushes
 * the batcher.
 */
#include "analytics/ulvos/exporters/resurface_client.h"

#include "analytics/logger/log.h"
#include "base/ascii.h"
#include "encoding/json/string_codec.h"
#include "httpclient/client.h"
#include "neturl/url.h"

namespace norq::analytics::ulvos::exporters {

namespace {

// Needs *out to hold the opening bracket already: a size of 1 means no pair is written yet, so the
// first one gets no comma.
void Pair(std::string* out, const std::string& name, const std::string& value) {
  *out += out->size() > 1 ? ",[" : "[";
  encoding::json::AppendQuoted(*out, name, false);
  *out += ",";
  encoding::json::AppendQuoted(*out, value, false);
  *out += "]";
}

}  // namespace

base::Error ResurfaceClient::New(const std::string& rules, std::string url,
                                 std::optional<std::vector<std::string>> queue,
                                 std::unique_ptr<ResurfaceClient>* out) {
  // Rules are parsed first, so a bad rule is an error even for a client that ends up disabled. An
  // unusable URL is no error: New succeeds and Enabled is false.
  std::shared_ptr<const ResurfaceRules> parsed;
  if (base::Error err = ResurfaceRules::Parse(rules, &parsed)) return err;
  neturl::URL u;
  const bool enabled =
      queue.has_value() || (!url.empty() && !neturl::ParseURL(url, &u) &&
                            (u.Scheme == "http" || u.Scheme == "https") && !u.Host.empty());
  out->reset(new ResurfaceClient(std::move(parsed), std::move(url), std::move(queue), enabled));
  return {};
}

ResurfaceClient::ResurfaceClient(std::shared_ptr<const ResurfaceRules> rules, std::string url,
                                 std::optional<std::vector<std::string>> queue, bool enabled)
    : rules_(std::move(rules)),
      url_(std::move(url)),
      queued_(queue.has_value()),
      queue_(queue ? std::move(*queue) : std::vector<std::string>{}),
      enabled_(enabled) {
  if (!enabled_ || queued_) return;
  EventBatcherOptions o;
  o.queue_size = 10000;
  o.batch_size = 128;
  o.interval = base::kSecond;
  // The callback holds a bare this; batcher_ is the last member declared, so it is destroyed
  // before url_, which Post reads.
  o.send = [this](const base::Context& ctx, std::vector<std::string> batch) {
    Post(ctx, std::move(batch));
  };
  batcher_ = std::make_unique<EventBatcher>(std::move(o));
}

std::vector<ResurfaceDetail> ResurfaceClient::Details(
    const ResurfaceResponse& resp, const ResurfaceRequest& req,
    const std::map<std::string, std::string>& custom) {
  std::vector<ResurfaceDetail> d;
  d.push_back({"request_method", req.Method});
  std::string url = req.URLText;
  if (req.URL.Scheme.empty() && !req.Host.empty()) url = "http://" + req.Host + url;
  d.push_back({"request_url", url});
  for (const auto& [name, values] : req.Header) {
    // Each value of a repeated header is a detail of its own, so a rule can remove one and keep
    // another. Names are lowercased because expressions are case-sensitive by default.
    for (const std::string& v : values)
      d.push_back({"request_header:" + base::ToLowerASCII(name), v});
  }
  // An empty body gives no detail at all, so a stop_unless rule on request_body does not fire for
  // it.
  if (!req.Body.empty()) d.push_back({"request_body", req.Body});
  d.push_back({"response_code", std::to_string(resp.StatusCode)});
  for (const auto& [name, values] : resp.Header) {
    for (const std::string& v : values) {
      d.push_back({"response_header:" + base::ToLowerASCII(name), v});
    }
  }
  if (!resp.Body.empty()) d.push_back({"response_body", resp.Body});
  for (const auto& [name, value] : custom) {
    d.push_back({"custom_field:" + base::ToLowerASCII(name), value});
  }
  return d;
}

std::string ResurfaceClient::Message(const std::vector<ResurfaceDetail>& details, int64_t nowMs,
                                     int64_t intervalMs) {
  std::string m = "[";
  for (const ResurfaceDetail& d : details) Pair(&m, d.name, d.value);
  // Added after the rules have run, so the array is never empty, even when every detail was
  // removed.
  Pair(&m, "now", std::to_string(nowMs));
  Pair(&m, "interval", std::to_string(intervalMs));
  return m + "]";
}

void ResurfaceClient::SendHTTPMessage(const ResurfaceResponse& resp, const ResurfaceRequest& req,
                                      int64_t nowMs, int64_t intervalMs,
                                      const std::map<std::string, std::string>& custom) {
  if (!Enabled()) return;
  std::vector<ResurfaceDetail> details = Details(resp, req, custom);
  if (!rules_->Apply(&details)) return;
  std::string message = Message(details, nowMs, intervalMs);
  auto log = analytics::logger::Log().WithField("prefix", "resurface-ulvo");
  if (queued_) {
    std::lock_guard lock(queue_mu_);
    if (queue_.size() >= kResurfaceQueueLimit) {
      log.Error("Resurface message dropped: the queue is full");
      return;
    }
    queue_.push_back(std::move(message));
    return;
  }
  if (base::Error err = batcher_->Enqueue(std::move(message))) {
    log.Error("Resurface message dropped: " + err.Message());
  }
}

std::vector<std::string> ResurfaceClient::Queue() const {
  std::lock_guard lock(queue_mu_);
  return queue_;
}

size_t ResurfaceClient::Stop() {
  // The flag is raised before the flush, so new messages are turned away meanwhile. Only the first
  // call flushes; a later one returns 0 whatever the first reported. With the in-memory queue
  // there is no batcher, and its messages stay readable through Queue.
  if (stopped_.exchange(true) || !batcher_) return 0;
  return batcher_->Flush();
}

void ResurfaceClient::Post(const base::Context& ctx, std::vector<std::string> batch) const {
  std::string body;
  // JSON escapes line breaks inside strings, so each line of the body is exactly one message.
  for (const std::string& m : batch) body += m + "\n";
  httpclient::Request req{
      "POST", url_, {{"Content-Type", "application/ndjson; charset=UTF-8"}}, std::move(body)};
  httpclient::Response resp;
  base::Error err = httpclient::Client().Do(ctx, req, &resp);
  auto log = analytics::logger::Log().WithField("prefix", "resurface-ulvo");
  if (err) {
    log.Errorf("Couldn't submit %d messages to resurface: %v", int64_t(batch.size()), err);
  } else if (resp.status < 200 || resp.status > 299) {
    log.Errorf("Couldn't submit %d messages to resurface: status %d", int64_t(batch.size()),
               int64_t(resp.status));
  }
}

}  // namespace norq::analytics::ulvos::exporters
