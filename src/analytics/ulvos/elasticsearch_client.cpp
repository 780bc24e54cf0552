/*
 * Talks to Elasticsearch over HTTP and commits bulk requests from background threads. Requests go
 * through ESClient::Do, which adds credentials and tries the URLs in order. In the processor, Add
 * collects text in pending_, HandOffLocked moves a full or timed batch to ready_, and workers take
 * it from there to Commit. mu_ guards the queues, busy_ and stop_; cv_ wakes workers, ticker and
 * back-off waits, while idle_cv_ wakes Flush.
 */
#include "analytics/ulvos/elasticsearch_client.h"

#include <algorithm>
#include <chrono>

#include "base/gofmt.h"
#include "cloud/crypto/crypto.h"
#include "encoding/json/document.h"

namespace norq::analytics::ulvos {

namespace {

using encoding::json::Document;

std::string Trim(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// The failed items of a bulk answer, with the first reason.
base::Error BulkItemErrors(const std::string& answer) {
  Document doc;
  if (Document::Parse(answer, &doc) || doc.type() != Document::Type::kObject) {
    return base::New("bulk: the answer is not a JSON object");
  }
  const Document* errors = doc.Find("errors");
  // A missing or false "errors" means success, and the items are not scanned.
  if (!errors || errors->type() != Document::Type::kBool || !errors->BoolValue()) return {};
  int64_t failed = 0, total = 0;
  std::string first;
  if (const Document* items = doc.Find("items"); items && items->type() == Document::Type::kArray) {
    for (const Document& item : items->Items()) {
      ++total;
      // An item wraps its result in a member named after the operation, as in {"index": {"error":
      // {"reason": "..."}}}.
      for (const auto& [op, result] : item.Members()) {
        const Document* err =
            result.type() == Document::Type::kObject ? result.Find("error") : nullptr;
        if (!err) continue;
        ++failed;
        if (first.empty()) {
          const Document* reason =
              err->type() == Document::Type::kObject ? err->Find("reason") : nullptr;
          first = reason ? reason->Text() : err->Text();
        }
      }
    }
  }
  return base::Errorf("bulk: %d of %d items failed: %s", failed, total, first);
}

}  // namespace

std::string blurESURLs(const std::string& urls) {
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t comma = urls.find(',', start);
    std::string u =
        urls.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    size_t scheme = u.find("://");
    size_t host_start = scheme == std::string::npos ? 0 : scheme + 3;
    size_t at = u.find('@', host_start);
    size_t slash = u.find('/', host_start);
    if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
      const bool has_password = u.find(':', host_start) < at;
      u = u.substr(0, host_start) + (has_password ? "***:***" : "***") + u.substr(at);
    }
    out += u;
    if (comma == std::string::npos) return out;
    out += ",";
    start = comma + 1;
  }
}

ESClient::ESClient(ESClientOptions options) : options_(std::move(options)), http_(options_.HTTP) {}

base::Error ESClient::Do(const base::Context& ctx, cloud::http::Request req,
                         cloud::http::Response* resp) const {
  // The API key wins over basic credentials, but needs both its parts; with one missing, the user
  // name and password are tried.
  if (!options_.APIKey.empty() && !options_.APIKeyID.empty()) {
    req.headers.emplace_back(
        "Authorization",
        "ApiKey " + cloud::crypto::Base64(options_.APIKeyID + ":" + options_.APIKey));
  } else if (!options_.Username.empty() || !options_.Password.empty()) {
    req.headers.emplace_back(
        "Authorization",
        "Basic " + cloud::crypto::Base64(options_.Username + ":" + options_.Password));
  }
  base::Error last = base::New("no Elasticsearch URL");
  const std::string path = req.url;
  for (const std::string& url : options_.URLs) {
    req.url = Trim(url) + path;
    // A transport failure moves on to the next URL. An answer outside 2xx ends the loop with an
    // error instead.
    if (base::Error err = http_.Do(ctx, req, resp)) {
      // The transport's text quotes the URL, credentials and all.
      std::string text = err.Message();
      const std::string raw = Trim(url), shown = blurESURLs(raw);
      for (size_t at = 0; raw != shown && (at = text.find(raw, at)) != std::string::npos;) {
        text.replace(at, raw.size(), shown);
        // Resuming after the inserted text keeps the search from matching inside its own
        // replacement.
        at += shown.size();
      }
      last = base::New(text);
      continue;
    }
    if (resp->status / 100 != 2) {
      return base::Errorf("elastic: %s %s answered status %d", req.method, path,
                          int64_t(resp->status));
    }
    return {};
  }
  return last;
}

base::Error ESClient::Ping(const base::Context& ctx) const {
  cloud::http::Response resp;
  return Do(ctx, {"GET", "/", {}, ""}, &resp);
}

base::Error ESClient::Index(const base::Context& ctx, const std::string& index,
                            const std::string& type, const std::string& id,
                            const std::string& doc) const {
  // The parts are encoded one by one so that the slashes between them remain separators.
  std::string path =
      "/" + cloud::http::PercentEncode(index) + "/" + cloud::http::PercentEncode(type);
  if (!id.empty()) path += "/" + cloud::http::PercentEncode(id);
  cloud::http::Response resp;
  return Do(ctx, {id.empty() ? "POST" : "PUT", path, {{"Content-Type", "application/json"}}, doc},
            &resp);
}

// Succeeds on any 2xx answer and leaves *answer untouched on failure. Refused items do not show
// here; Commit finds them with BulkItemErrors.
base::Error ESClient::Bulk(const base::Context& ctx, const std::string& body,
                           std::string* answer) const {
  cloud::http::Response resp;
  if (base::Error err =
          Do(ctx, {"POST", "/_bulk", {{"Content-Type", "application/x-ndjson"}}, body}, &resp)) {
    return err;
  }
  *answer = resp.body;
  return {};
}

ESBulkProcessor::ESBulkProcessor(std::shared_ptr<const ESClient> client, ESBulkOptions options)
    : client_(std::move(client)), options_(std::move(options)) {
  // At least one worker runs even for Workers = 0, since Flush waits for ready_ to be drained.
  // threads_ is the last member declared, so the state the threads use is already constructed.
  for (int i = 0; i < std::max(1, options_.Workers); ++i)
    threads_.emplace_back([this] { Worker(); });
  if (options_.FlushIntervalSeconds > 0) threads_.emplace_back([this] { Ticker(); });
}

// Workers finish what is in ready_ before they exit. Requests still in pending_ are not handed off
// here, so call Flush first.
ESBulkProcessor::~ESBulkProcessor() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void ESBulkProcessor::HandOffLocked() {
  if (pending_.requests == 0) return;
  ready_.push_back(std::move(pending_));
  // Moving a Batch copies its request count, so the reset is needed to start again from zero.
  pending_ = Batch();
  // The ticker and commits in back-off wait on cv_ too; notify_one could wake one of them and
  // leave the batch waiting.
  cv_.notify_all();
}

void ESBulkProcessor::Add(const std::string& action, const std::string& doc) {
  std::lock_guard lock(mu_);
  pending_.body += action + "\n" + doc + "\n";
  ++pending_.requests;
  // Checked after appending, so a batch can pass BulkSize by part of its last request.
  if (static_cast<int>(pending_.requests) >= options_.BulkActions ||
      static_cast<int64_t>(pending_.body.size()) >= options_.BulkSize) {
    HandOffLocked();
  }
}

// Takes pending_ at once, waits for the workers, then commits that batch on the caller's thread.
// The result covers this batch alone; errors from workers reach just the After callback.
base::Error ESBulkProcessor::Flush() {
  Batch batch;
  {
    std::unique_lock lock(mu_);
    batch = std::move(pending_);
    pending_ = Batch();
    idle_cv_.wait(lock, [this] { return ready_.empty() && busy_ == 0; });
  }
  if (batch.requests == 0) return {};
  base::Error err = Commit(batch);
  if (options_.After) options_.After(batch.requests, err);
  return err;
}

// Call without mu_ held, as the back-off locks it. Waits run 200, 400, 800, 1600, 3200 and 6400
// ms; the next, 12800, exceeds 10 s, so the seventh failure is returned after 12.6 s of waiting.
base::Error ESBulkProcessor::Commit(const Batch& batch) {
  base::Duration wait = base::kMillisecond * 200;
  for (;;) {
    std::string answer;
    base::Error err = client_->Bulk(base::Background(), batch.body, &answer);
    // Item failures are returned without a retry, so the accepted items are not sent again.
    if (!err) return BulkItemErrors(answer);
    if (wait > base::kSecond * 10) return err;
    {
      std::unique_lock lock(mu_);
      // Once stop_ is set this returns at once, leaving a failing batch no further attempts.
      if (cv_.wait_for(lock, std::chrono::nanoseconds(wait.Nanoseconds()),
                       [this] { return stop_; })) {
        return err;
      }
    }
    wait = wait + wait;
  }
}

void ESBulkProcessor::Worker() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return stop_ || !ready_.empty(); });
    // An empty queue here means stop_ is set, so a worker leaves after the queue is drained.
    if (ready_.empty()) return;
    Batch batch = std::move(ready_.front());
    ready_.pop_front();
    // Raised under the same lock as the pop, so Flush cannot see an empty queue and no busy worker
    // while this batch is in hand.
    ++busy_;
    lock.unlock();
    base::Error err = Commit(batch);
    // Runs outside mu_ and before busy_ drops, so Flush also waits for the callback; several
    // workers may call it at once.
    if (options_.After) options_.After(batch.requests, err);
    lock.lock();
    --busy_;
    idle_cv_.notify_all();
  }
}

void ESBulkProcessor::Ticker() {
  std::unique_lock lock(mu_);
  while (!stop_) {
    // The predicate keeps notifications for new batches from cutting the interval short.
    if (cv_.wait_for(lock, std::chrono::seconds(options_.FlushIntervalSeconds),
                     [this] { return stop_; })) {
      return;
    }
    HandOffLocked();
  }
}

}  // namespace norq::analytics::ulvos
