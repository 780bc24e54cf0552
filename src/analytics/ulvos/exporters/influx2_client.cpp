/*
 * Calls the InfluxDB 2 HTTP API and runs the write queue. Points move from pending_ to queue_ to a
 * send, and end up written, put back at the front, or dropped and counted. Both the thread in Loop
 * and a caller of Flush take batches off the queue; sending_ and flushing_, guarded by mu_, keep
 * the two from having batches out together. Requests go out without mu_ held, so WritePoint does
 * not wait for a slow server. Whoever moves a batch must adjust queued_points_ and out_points_
 * under the same lock.
 */
#include "analytics/ulvos/exporters/influx2_client.h"

#include <algorithm>
#include <chrono>

#include "base/gofmt.h"
#include "encoding/json/document.h"
#include "neturl/escape.h"
#include "runtime/blocking_region.h"

namespace norq::analytics::ulvos::exporters {

namespace {

using encoding::json::Document;
using neturl::PercentEncode;

httpclient::Options Influx2HTTPOptions(base::Duration timeout, int attempts) {
  httpclient::Options o;
  o.timeout = timeout;
  o.max_attempts = attempts;
  return o;
}

std::chrono::nanoseconds Influx2Wait(base::Duration d) {
  return std::chrono::nanoseconds(d.Nanoseconds());
}

}  // namespace

Influx2Client::Influx2Client(std::string addr, std::string token, ::norq::logger::Entry log,
                             Influx2WriteOptions options)
    : addr_(std::move(addr)),
      token_(std::move(token)),
      log_(std::move(log)),
      options_(options),
      http_(Influx2HTTPOptions(options.HTTPRequestTimeout, 3)),
      // The write queue's retries are the only ones: one HTTP try each.
      write_http_(Influx2HTTPOptions(options.HTTPRequestTimeout, 1)) {
  while (!addr_.empty() && addr_.back() == '/') addr_.pop_back();
  // Loop hands ctx_ to Send, so the context has to exist before the thread starts.
  std::tie(ctx_, cancel_) = base::WithCancel(base::Background());
  sender_ = std::thread([this] { Loop(); });
}

Influx2Client::~Influx2Client() { Close(); }

// The order matters. stop_ is set under the lock so that Loop sees it on waking, cancel_ lets a
// send under way end early, and the leftovers are counted after the join, when the sender can no
// longer change the queue. A second call returns at once.
void Influx2Client::Close() {
  {
    std::lock_guard lock(mu_);
    if (stop_) return;
    stop_ = true;
  }
  cancel_();
  cv_.notify_all();
  if (sender_.joinable()) sender_.join();
  std::lock_guard lock(mu_);
  // Moves the half-filled batch into the queue so that its points are counted as dropped too.
  HandOffLocked();
  if (queued_points_ > 0) DropLocked(queued_points_, "the client was closed");
  queue_.clear();
  queued_points_ = 0;
}

// Callers pass just the path, which is put behind addr_. For a status outside 2xx the error is the
// status plus the answer's "message", as in "422: bucket with name analytics already exists", or
// the bare status when the body has none.
base::Error Influx2Client::Do(const base::Context& ctx, httpclient::Request req,
                              httpclient::Response* resp) const {
  req.url = addr_ + req.url;
  req.headers.emplace_back("Authorization", "Token " + token_);
  if (base::Error err = http_.Do(ctx, req, resp)) return err;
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
  httpclient::Response resp;
  if (base::Error err = Do(ctx, {"GET", "/ready", {}, ""}, &resp)) return err;
  Document doc;
  if (Document::Parse(resp.body, &doc) || doc.type() != Document::Type::kObject) {
    return base::New("readiness answer is not a JSON object");
  }
  // An object without "status" gives an empty string and no error; Init then rejects it, since it
  // is not "ready".
  const Document* s = doc.Find("status");
  *status = s ? s->Text() : "";
  return {};
}

base::Error Influx2Client::FindOrganization(const base::Context& ctx, const std::string& name,
                                            std::string* id) const {
  httpclient::Response resp;
  if (base::Error err =
          Do(ctx, {"GET", "/api/v2/orgs?org=" + PercentEncode(name), {}, ""}, &resp)) {
    return err;
  }
  Document doc;
  (void)Document::Parse(resp.body, &doc);
  const Document* orgs = doc.type() == Document::Type::kObject ? doc.Find("orgs") : nullptr;
  // An answer that is not an object with a non-empty "orgs" array counts as not found. Otherwise
  // the first entry is taken.
  if (!orgs || orgs->type() != Document::Type::kArray || orgs->Items().empty()) {
    return base::Errorf("organization '%s' not found", name);
  }
  const Document* i = orgs->Items()[0].Find("id");
  *id = i ? i->Text() : "";
  return {};
}

// Checks existence alone; no ID is handed back, because Send addresses the bucket by name.
base::Error Influx2Client::FindBucket(const base::Context& ctx, const std::string& name) const {
  httpclient::Response resp;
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
  httpclient::Response resp;
  return Do(ctx, {"POST", "/api/v2/buckets", {{"Content-Type", "application/json"}}, body}, &resp);
}

void Influx2Client::SetTarget(const std::string& org, const std::string& bucket) {
  std::lock_guard lock(mu_);
  org_ = org;
  bucket_ = bucket;
}

// Must be called without mu_, which it locks itself to copy the target. *retryable starts as true,
// so a request that got no answer may be tried again; after an answer, 429 and 503 keep it true
// and 400 makes it false.
base::Error Influx2Client::Send(const base::Context& ctx, const std::string& body,
                                bool* retryable) const {
  std::string org, bucket;
  {
    std::lock_guard lock(mu_);
    org = org_;
    bucket = bucket_;
  }
  httpclient::Request req{
      "POST",
      addr_ + "/api/v2/write?org=" + PercentEncode(org) + "&bucket=" + PercentEncode(bucket) +
          "&precision=us",
      {{"Authorization", "Token " + token_}, {"Content-Type", "text/plain; charset=utf-8"}},
      body};
  httpclient::Response resp;
  *retryable = true;
  if (base::Error err = write_http_.Do(ctx, req, &resp)) return err;
  if (resp.status / 100 == 2) return {};
  // The answer's message quotes the refused line, record values and all:
  // only the status is kept.
  *retryable = resp.status == 429 || resp.status >= 500;
  return base::Errorf("influxdb2: write answered status %d", int64_t(resp.status));
}

// With the defaults the waits are 5, 10, 20, 40 and 80 seconds, so retries start about 5, 15, 35,
// 75 and 155 seconds after hand-off if the sends themselves take no time. All fit in 180 seconds,
// and the sixth request is refused by MaxRetries. The time limit is compared with the planned
// start of the retry.
bool Influx2Client::RetryAt(const Batch& b, Clock::time_point now, Clock::time_point* at) const {
  if (b.retries >= options_.MaxRetries) return false;
  base::Duration delay = options_.RetryInterval;
  for (int i = 0; i < b.retries && delay < options_.MaxRetryInterval; ++i) {
    delay = delay * options_.ExponentialBase;
  }
  if (delay > options_.MaxRetryInterval) delay = options_.MaxRetryInterval;
  *at = now + Influx2Wait(delay);
  return *at - b.first <= Influx2Wait(options_.MaxRetryTime);
}

// Counts and logs only. The caller must hold mu_ and itself remove the batch and adjust
// queued_points_ or out_points_.
void Influx2Client::DropLocked(size_t points, const std::string& why) {
  lost_ += static_cast<int64_t>(points);
  log_.Errorf("influxdb2: %d points dropped: %s", int64_t(points), why);
}

void Influx2Client::BoundQueueLocked() {
  // The newest batch stays even if it alone exceeds the limit. With a limit of 10 and batches of
  // 2, a sixth batch makes 12 and the oldest goes.
  while (queued_points_ > options_.RetryBufferLimit && queue_.size() > 1) {
    const size_t points = queue_.front().points;
    queue_.pop_front();
    queued_points_ -= points;
    DropLocked(points, "the retry buffer is full");
  }
}

void Influx2Client::HandOffLocked() {
  if (pending_.points == 0) return;
  // The MaxRetryTime clock starts here and not at the first WritePoint. Setting next to now makes
  // the batch due at once.
  pending_.first = pending_.next = Clock::now();
  queued_points_ += pending_.points;
  queue_.push_back(std::move(pending_));
  pending_ = Batch();
  BoundQueueLocked();
  cv_.notify_all();
}

void Influx2Client::WritePoint(std::string line) {
  std::lock_guard lock(mu_);
  pending_.body += line + "\n";
  if (++pending_.points >= options_.BatchSize) HandOffLocked();
}

base::Error Influx2Client::Flush(const base::Context& parent) {
  auto [ctx, cancel] = base::WithTimeout(parent, options_.MaxRetryTime);
  std::deque<Batch> batches;
  {
    // A send of the background's under way is waited for, as long as the
    // context lets.
    base::DoneRegistration wake = ctx.OnDone([this] {
      // Taking mu_ before notifying keeps the wake-up from falling between the waiter's check of
      // the context and its sleep, where it would be lost.
      std::lock_guard lock(mu_);
      idle_cv_.notify_all();
    });
    std::unique_lock lock(mu_);
    {
      runtime::BlockingRegion region;
      idle_cv_.wait(lock, [this, &ctx = ctx] { return (!sending_ && !flushing_) || ctx.IsDone(); });
    }
    // Reached when the context ended first. This call has taken nothing, so it reports 0 lost and
    // counts the points in all three places where they can be.
    if (sending_ || flushing_) {
      return base::Errorf("influxdb2: 0 points not written, %d still queued: %w",
                          int64_t(pending_.points + queued_points_ + out_points_), ctx.Err());
    }
    // From here until it is cleared, Loop neither hands off nor sends. Writers can still fill
    // pending_ and queue_ meanwhile.
    flushing_ = true;
    HandOffLocked();
    batches.swap(queue_);
    out_points_ += queued_points_;
    queued_points_ = 0;
  }
  size_t lost = 0;
  base::Error first;
  while (!batches.empty() && !ctx.IsDone()) {
    Batch& b = batches.front();
    bool retryable = false;
    base::Error err = Send(ctx, b.body, &retryable);
    if (!err) {
      std::lock_guard lock(mu_);
      out_points_ -= b.points;
      batches.pop_front();
      continue;
    }
    if (!first) first = err;
    Clock::time_point at;
    // A send cut off by the context says nothing about the batch, so it stays in the local deque
    // and goes back without using up a retry.
    if (ctx.IsDone()) break;
    if (!retryable || !RetryAt(b, Clock::now(), &at)) {
      std::lock_guard lock(mu_);
      out_points_ -= b.points;
      DropLocked(b.points, err.Message());
      lost += b.points;
      batches.pop_front();
      continue;
    }
    ++b.retries;
    runtime::BlockingRegion region;
    ctx.WaitUntil(at);
  }
  size_t left = 0;
  {
    std::lock_guard lock(mu_);
    // What the context left unsent goes back, ahead of what came since.
    for (auto it = batches.rbegin(); it != batches.rend(); ++it) {
      // Walking backwards keeps the order: with 1, 2, 3 left and 4 queued since, pushing 3, 2, 1
      // to the front gives 1, 2, 3, 4.
      left += it->points;
      out_points_ -= it->points;
      queued_points_ += it->points;
      queue_.push_front(std::move(*it));
    }
    BoundQueueLocked();
    flushing_ = false;
    cv_.notify_all();
    idle_cv_.notify_all();
  }
  if (left > 0) {
    return base::Errorf("influxdb2: %d points not written, %d still queued: %w", int64_t(lost),
                        int64_t(left), first ? first : ctx.Err());
  }
  if (lost > 0) return base::Errorf("influxdb2: %d points not written: %w", int64_t(lost), first);
  return {};
}

int64_t Influx2Client::LostPoints() const {
  std::lock_guard lock(mu_);
  return lost_;
}

size_t Influx2Client::QueuedPoints() const {
  std::lock_guard lock(mu_);
  // Includes batches being sent, so zero means that each point handed in was written or dropped.
  return pending_.points + queued_points_ + out_points_;
}

void Influx2Client::Loop() {
  std::unique_lock lock(mu_);
  Clock::time_point tick = Clock::now() + Influx2Wait(options_.FlushInterval);
  while (!stop_) {
    Clock::time_point wake = tick;
    // Only the front batch sets the wake-up time, because later ones wait behind it even when they
    // are due.
    if (!flushing_ && !queue_.empty()) wake = std::min(wake, queue_.front().next);
    cv_.wait_until(lock, wake);
    if (stop_) break;
    if (flushing_) continue;
    const Clock::time_point now = Clock::now();
    if (now >= tick) {
      HandOffLocked();
      // Counts from now rather than from the old tick, so a long send is not followed by a burst
      // of overdue ticks.
      tick = now + Influx2Wait(options_.FlushInterval);
    }
    if (queue_.empty() || queue_.front().next > now) continue;
    Batch b = std::move(queue_.front());
    queue_.pop_front();
    queued_points_ -= b.points;
    out_points_ += b.points;
    sending_ = true;
    lock.unlock();
    bool retryable = false;
    base::Error err = Send(ctx_, b.body, &retryable);
    lock.lock();
    sending_ = false;
    out_points_ -= b.points;
    idle_cv_.notify_all();
    if (!err) continue;
    Clock::time_point at;
    // Once stop_ is set a failed batch is dropped and counted here, as no further round of the
    // loop would send it.
    if (stop_ || !retryable || !RetryAt(b, Clock::now(), &at)) {
      DropLocked(b.points, err.Message());
      continue;
    }
    ++b.retries;
    b.next = at;
    queued_points_ += b.points;
    // Back to the front to keep the order. Writers may have filled the queue during the send, so
    // the bound is applied again and can drop this batch, now the oldest.
    queue_.push_front(std::move(b));
    BoundQueueLocked();
  }
}

}  // namespace norq::analytics::ulvos::exporters
