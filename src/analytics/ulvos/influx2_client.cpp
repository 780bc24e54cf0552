/*
 * Talks to the InfluxDB 2 HTTP API and queues points for it. Requests go through Do, which adds
 * the address and token and turns any status outside 2xx into an error. WritePoint only appends to
 * a text buffer; Flush takes the whole buffer and sends it, called either by the background thread
 * or by a user of the class. One mutex guards the buffer, the target, the loss count and the stop
 * flag, and it is never held during a request.
 */
#include "analytics/ulvos/influx2_client.h"

#include <chrono>

#include "base/gofmt.h"
#include "encoding/json/document.h"

namespace norq::analytics::ulvos {

namespace {

using cloud::http::PercentEncode;
using encoding::json::Document;

// The count that wakes the flusher early, not a cap on a request: Flush sends all that is pending,
// which may be more.
constexpr size_t kBatchPoints = 5000;

cloud::http::Options ClientOptions() {
  cloud::http::Options o;
  o.timeout = base::kSecond * 20;
  return o;
}

}  // namespace

Influx2Client::Influx2Client(std::string addr, std::string token)
    : addr_(std::move(addr)), token_(std::move(token)), http_(ClientOptions()) {
  while (!addr_.empty() && addr_.back() == '/') addr_.pop_back();
  // Started last, since the thread uses the mutex, the HTTP client and addr_, and reads addr_
  // without a lock.
  flusher_ = std::thread([this] { Loop(); });
}

Influx2Client::~Influx2Client() { Close(); }

// Later calls return at once, so the destructor may follow an explicit Close. The lock is released
// before the join because Loop needs it to finish.
void Influx2Client::Close() {
  {
    std::lock_guard lock(mu_);
    if (stop_) return;
    stop_ = true;
  }
  cv_.notify_all();
  if (flusher_.joinable()) flusher_.join();
}

base::Error Influx2Client::Do(const base::Context& ctx, cloud::http::Request req,
                              cloud::http::Response* resp) const {
  req.url = addr_ + req.url;
  req.headers.emplace_back("Authorization", "Token " + token_);
  if (base::Error err = http_.Do(ctx, req, resp)) return err;
  // Integer division keeps the first digit, so 204 passes and 422 fails. The error reads "422: "
  // plus the body's message, or just "422" when the body is not a JSON object with one.
  if (resp->status / 100 != 2) {
    Document doc;
    std::string message;
    if (!Document::Parse(resp->body, &doc) && doc.type() == Document::Type::kObject) {
      if (const Document* m = doc.Find("message")) message = m->Text();
    }
    return base::Errorf("%d%s%s", int64_t(resp->status), message.empty() ? "" : ": ", message);
  }
  return {};
}

base::Error Influx2Client::Ready(const base::Context& ctx, std::string* status) const {
  cloud::http::Response resp;
  if (base::Error err = Do(ctx, {"GET", "/ready", {}, ""}, &resp)) return err;
  Document doc;
  if (Document::Parse(resp.body, &doc) || doc.type() != Document::Type::kObject) {
    return base::New("readiness answer is not a JSON object");
  }
  // The text is passed on without being judged, and a missing status gives an empty string.
  // Whether the server counts as ready is up to the caller.
  const Document* s = doc.Find("status");
  *status = s ? s->Text() : "";
  return {};
}

base::Error Influx2Client::FindOrganization(const base::Context& ctx, const std::string& name,
                                            std::string* id) const {
  cloud::http::Response resp;
  if (base::Error err =
          Do(ctx, {"GET", "/api/v2/orgs?org=" + PercentEncode(name), {}, ""}, &resp)) {
    return err;
  }
  Document doc;
  (void)Document::Parse(resp.body, &doc);
  const Document* orgs = doc.type() == Document::Type::kObject ? doc.Find("orgs") : nullptr;
  // The parse result is ignored above because this check decides: an answer without a non-empty
  // list counts as not found. A status outside 2xx has already returned from Do.
  if (!orgs || orgs->type() != Document::Type::kArray || orgs->Items().empty()) {
    return base::Errorf("organization '%s' not found", name);
  }
  const Document* i = orgs->Items()[0].Find("id");
  *id = i ? i->Text() : "";
  return {};
}

// Only tells whether a bucket of that name is listed, and hands back nothing about it.
base::Error Influx2Client::FindBucket(const base::Context& ctx, const std::string& name) const {
  cloud::http::Response resp;
  if (base::Error err =
          Do(ctx, {"GET", "/api/v2/buckets?name=" + PercentEncode(name), {}, ""}, &resp)) {
    return err;
  }
  Document doc;
  (void)Document::Parse(resp.body, &doc);
  const Document* b = doc.type() == Document::Type::kObject ? doc.Find("buckets") : nullptr;
  if (!b || b->type() != Document::Type::kArray || b->Items().empty()) {
    return base::Errorf("bucket '%s' not found", name);
  }
  return {};
}

base::Error Influx2Client::CreateBucket(const base::Context& ctx, const std::string& body) const {
  cloud::http::Response resp;
  return Do(ctx, {"POST", "/api/v2/buckets", {{"Content-Type", "application/json"}}, body}, &resp);
}

// Points already queued go to whichever target is set when they are sent, so set it before the
// first WritePoint.
void Influx2Client::SetTarget(const std::string& org, const std::string& bucket) {
  std::lock_guard lock(mu_);
  org_ = org;
  bucket_ = bucket;
}

base::Error Influx2Client::Send(const std::string& body) {
  std::string org, bucket;
  {
    // The target is copied so that the lock is free during the request, which would otherwise hold
    // up WritePoint for as long as the server takes.
    std::lock_guard lock(mu_);
    org = org_;
    bucket = bucket_;
  }
  cloud::http::Response resp;
  return Do(base::Background(),
            {"POST",
             "/api/v2/write?org=" + PercentEncode(org) + "&bucket=" + PercentEncode(bucket) +
                 "&precision=us",
             {{"Content-Type", "text/plain; charset=utf-8"}},
             body},
            &resp);
}

void Influx2Client::WritePoint(std::string line) {
  std::lock_guard lock(mu_);
  pending_ += line + "\n";
  if (++pending_points_ >= kBatchPoints) cv_.notify_all();
}

base::Error Influx2Client::Flush() {
  std::string body;
  size_t points;
  {
    std::lock_guard lock(mu_);
    // Text and count are taken in one locked step, so with two flushes at once each point is in
    // exactly one request.
    body.swap(pending_);
    points = pending_points_;
    pending_points_ = 0;
  }
  if (body.empty()) return {};
  base::Error err = Send(body);
  if (err) {
    std::lock_guard lock(mu_);
    // A failed batch is not queued again. The count only grows, so LostPoints gives the total over
    // the client's life.
    lost_ += static_cast<int64_t>(points);
    return base::Errorf("influxdb2: %d points not written: %w", int64_t(points), err);
  }
  return {};
}

int64_t Influx2Client::LostPoints() const {
  std::lock_guard lock(mu_);
  return lost_;
}

void Influx2Client::Loop() {
  std::unique_lock lock(mu_);
  while (!stop_) {
    // Ends after a second even if the condition is still false, so small batches go out too. A
    // stop seen here still gets one more Flush before the loop ends.
    cv_.wait_for(lock, std::chrono::seconds(1),
                 [this] { return stop_ || pending_points_ >= kBatchPoints; });
    // Flush locks the same mutex, which is not recursive, so holding it here would deadlock.
    lock.unlock();
    (void)Flush();
    lock.lock();
  }
}

}  // namespace norq::analytics::ulvos
