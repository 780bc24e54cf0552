/*
 * Gathers index requests into batches and sends them from background threads, holding callers back
 * when the workers lag. Add fills pending_; a full batch moves to ready_, from which a Worker
 * takes it through Commit and then the callback, while Ticker hands over part-filled batches and
 * Flush commits the remainder on its caller's thread. The queue, busy_ and stop_ are guarded by
 * mu_, which the methods ending in Locked expect to be held and which must be free during Commit,
 * because Pause takes it. Destruction sets stop_, cancels requests and joins the threads before it
 * reports what is left.
 */
#include "analytics/ulvos/exporters/elasticsearch_bulk.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "base/gofmt.h"
#include "encoding/json/document.h"
#include "runtime/blocking_region.h"

namespace norq::analytics::ulvos::exporters {

namespace {

using encoding::json::Document;

// What the cluster said of each item of one bulk request.
struct ESBulkAnswer {
  std::vector<size_t> retry;  // indexes of items refused with a "not now" status
  int64_t refused = 0;        // the other refused items
  std::string first;          // the first refused item's error type and status
};

// Whether a bulk item refused with this status may succeed when sent again.
bool ESRetryableItemStatus(int64_t status) {
  return status == 408 || status == 429 || status == 503 || status == 507;
}

// The error type and status of a refused item: the reason text is left
// out because it can quote the document ("Preview of field's value").
std::string ESItemFault(const Document& result, int64_t status) {
  std::string type = result.Find("error")->StringMember("type");
  if (type.empty()) type = "error";
  return base::Sprintf("%s (status %d)", type, status);
}

// Sorts refused items by their position in the request, which the bulk interface keeps in its
// answer. An answer whose "errors" is not true ends the reading early, with nothing refused.
base::Error ReadESBulkAnswer(const std::string& answer, bool retryItems, ESBulkAnswer* out) {
  Document doc;
  if (Document::Parse(answer, &doc) || doc.type() != Document::Type::kObject) {
    return base::New("bulk: the answer is not a JSON object");
  }
  const Document* errors = doc.Find("errors");
  if (!errors || errors->type() != Document::Type::kBool || !errors->BoolValue()) return {};
  const Document* items = doc.Find("items");
  if (!items || items->type() != Document::Type::kArray) return {};
  for (size_t i = 0; i < items->Items().size(); ++i) {
    for (const auto& [op, result] : items->Items()[i].Members()) {
      if (result.type() != Document::Type::kObject || !result.Find("error")) continue;
      // A missing or non-numeric status stays 0, which is not retryable, so such an item counts as
      // refused for good.
      int64_t status = 0;
      if (const Document* s = result.Find("status"); s && s->type() == Document::Type::kNumber) {
        status = std::atoll(s->Text().c_str());
      }
      if (retryItems && ESRetryableItemStatus(status)) {
        out->retry.push_back(i);
      } else {
        ++out->refused;
      }
      if (out->first.empty()) out->first = ESItemFault(result, status);
    }
  }
  return {};
}

}  // namespace

ESBulkProcessor::ESBulkProcessor(std::shared_ptr<const ESClient> client, ESBulkOptions options)
    : client_(std::move(client)), options_(std::move(options)) {
  // The context must exist before the first thread starts, since Commit hands it to each request.
  std::tie(ctx_, cancel_) = base::WithCancel(base::Background());
  for (int i = 0; i < std::max(1, options_.Workers); ++i)
    threads_.emplace_back([this] { Worker(); });
  if (options_.FlushIntervalSeconds > 0) threads_.emplace_back([this] { Ticker(); });
}

ESBulkProcessor::~ESBulkProcessor() {
  {
    std::lock_guard lock(mu_);
    // Set under the lock, so that no waiter can test stop_, find it false and then sleep through
    // the notification below.
    stop_ = true;
  }
  cancel_();
  cv_.notify_all();
  room_cv_.notify_all();
  for (std::thread& t : threads_) t.join();
  // Nothing queued goes without a word: the callback hears of every batch
  // that was never committed.
  if (!options_.After) return;
  const base::Error stopped = base::New("elasticsearch: the bulk processor stopped first");
  for (const Batch& batch : ready_) options_.After(batch.items.size(), stopped);
  if (!pending_.items.empty()) options_.After(pending_.items.size(), stopped);
}

// The limits are tested once an item is in, so a single document larger than BulkSize still makes
// a batch of its own.
bool ESBulkProcessor::FullLocked() const {
  return static_cast<int64_t>(pending_.items.size()) >= options_.BulkActions ||
         pending_.bytes >= options_.BulkSize;
}

bool ESBulkProcessor::RoomLocked() const {
  return static_cast<int>(ready_.size()) < std::max(1, options_.Workers);
}

void ESBulkProcessor::HandOffLocked() {
  if (pending_.items.empty()) return;
  ready_.push_back(std::move(pending_));
  pending_ = Batch();
  // Workers, the ticker and paused commits share cv_; waking just one could pick a thread whose
  // condition still does not hold.
  cv_.notify_all();
}

base::Error ESBulkProcessor::Add(const base::Context& ctx, const std::string& action,
                                 const std::string& doc) {
  // Registered before the lock is taken: on an ended context the callback
  // runs at once and takes the lock itself.
  base::DoneRegistration wake = ctx.OnDone([this] {
    std::lock_guard lock(mu_);
    room_cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  while (!stop_ && FullLocked()) {
    if (RoomLocked()) {
      HandOffLocked();
      break;
    }
    {
      runtime::BlockingRegion region;
      room_cv_.wait(lock, [&] { return stop_ || RoomLocked() || ctx.IsDone(); });
    }
    // The wait ended with neither a stop nor room, which leaves only the ended context as its
    // cause.
    if (!stop_ && !RoomLocked()) return ctx.Err();
  }
  if (stop_) return base::New("elasticsearch: the bulk processor has stopped");
  std::string item = action + "\n" + doc + "\n";
  pending_.bytes += static_cast<int64_t>(item.size());
  pending_.items.push_back(std::move(item));
  if (FullLocked() && RoomLocked()) HandOffLocked();
  return {};
}

// Takes the part-filled batch first, then waits for the workers. The returned error covers that
// batch alone; failures of batches the workers committed reach only the callback.
base::Error ESBulkProcessor::Flush() {
  Batch batch;
  {
    std::unique_lock lock(mu_);
    batch = std::move(pending_);
    pending_ = Batch();
    room_cv_.notify_all();
    idle_cv_.wait(lock, [this] { return ready_.empty() && busy_ == 0; });
  }
  if (batch.items.empty()) return {};
  base::Error err = Commit(batch);
  if (options_.After) options_.After(batch.items.size(), err);
  return err;
}

bool ESBulkProcessor::Pause(base::Duration wait) {
  std::unique_lock lock(mu_);
  runtime::BlockingRegion region;
  // wait_for returns the predicate's value, hence the negation. A notification for a new batch
  // does not cut the back-off short.
  return !cv_.wait_for(lock, std::chrono::nanoseconds(wait.Nanoseconds()),
                       [this] { return stop_; });
}

base::Error ESBulkProcessor::Commit(const Batch& batch) {
  const int64_t total = static_cast<int64_t>(batch.items.size());
  // Points into the batch instead of copying, so a retry can drop accepted items cheaply; the
  // batch must stay unchanged until Commit returns.
  std::vector<const std::string*> items;
  for (const std::string& item : batch.items) items.push_back(&item);
  int64_t refused = 0;  // refused for good in earlier rounds
  std::string first;
  base::Duration wait = options_.FirstRetryWait;
  for (;;) {
    std::string body;
    for (const std::string* item : items) body += *item;
    std::string answer;
    base::Error err = client_->Bulk(ctx_, body, &answer);
    ESBulkAnswer result;
    if (!err) err = ReadESBulkAnswer(answer, options_.RetryItems, &result);
    if (!err) {
      refused += result.refused;
      if (first.empty()) first = result.first;
      std::vector<const std::string*> again;
      for (size_t i : result.retry) {
        if (i < items.size()) again.push_back(items[i]);
      }
      items = std::move(again);
      if (items.empty()) break;
    }
    // With the defaults the waits are 200, 400, 800, 1600, 3200 and 6400 ms; the next, 12800,
    // passes 10 s, so the seventh try is the last.
    if (wait > options_.LastRetryWait || !Pause(wait)) {
      // The plain error is returned only while the whole batch is outstanding. If 7 of 10 items
      // went through earlier, the result is "3 of 10 items failed" instead.
      if (err && refused == 0 && static_cast<int64_t>(items.size()) == total) return err;
      refused += static_cast<int64_t>(items.size());
      if (first.empty()) first = err.Message();
      break;
    }
    wait = wait + wait;
  }
  if (refused == 0) return {};
  return base::Errorf("bulk: %d of %d items failed: %s", refused, total, first);
}

void ESBulkProcessor::Worker() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return stop_ || !ready_.empty(); });
    // Tested before ready_, so waiting batches are left for the destructor to report.
    if (stop_) return;
    Batch batch = std::move(ready_.front());
    ready_.pop_front();
    room_cv_.notify_all();
    // Raised under the same lock as the removal; otherwise Flush could see an empty queue and no
    // busy worker while this batch is still unsent.
    ++busy_;
    lock.unlock();
    base::Error err = Commit(batch);
    if (options_.After) options_.After(batch.items.size(), err);
    lock.lock();
    --busy_;
    idle_cv_.notify_all();
  }
}

void ESBulkProcessor::Ticker() {
  std::unique_lock lock(mu_);
  while (!stop_) {
    if (cv_.wait_for(lock, std::chrono::seconds(options_.FlushIntervalSeconds),
                     [this] { return stop_; })) {
      return;
    }
    // Without room the batch stays in pending_ and goes on filling until a later tick, Add or
    // Flush takes it.
    if (RoomLocked()) HandOffLocked();
  }
}

}  // namespace norq::analytics::ulvos::exporters
