// The bulk processor of the Elasticsearch exporter: it queues index
// requests and commits them in the background by count, size or interval
// (and on Flush) with `Workers` committing tasks.
//
// A commit that fails as a whole is tried again with back-off from 200 ms,
// doubling, until the next wait would pass 10 s (at most seven tries, each
// bounded by the HTTP client's time-out). With RetryItems, the
// items the cluster refuses inside a commit with a status that says "not
// now" (408, 429, 503, 507) are sent again under the same back-off; what
// is still refused after it is reported to the after-commit callback as
// an error that names the error types and statuses, never the cluster's
// reason text, which can quote a document's values.
//
// Memory is bounded: besides the batches being committed, at most one
// batch per worker waits, and the batch being filled holds at most
// BulkActions requests or BulkSize bytes. Add waits for room (a commit
// ends within its bounded retries) or until its context ends; then the
// request is not queued and Add says so.
//
// Thread-safety: Add and Flush may be called from several threads; the
// after-commit callback runs on the workers and on Flush's caller.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "analytics/ulvos/exporters/elasticsearch_client.h"
#include "base/context.h"
#include "base/error.h"

namespace norq::analytics::ulvos::exporters {

struct ESBulkOptions {
  std::string Name;
  int Workers = 1;
  int BulkActions = 1000;
  int64_t BulkSize = 5242880;
  int FlushIntervalSeconds = 0;  // 0: no timed flush
  // Items refused with 408, 429, 503 or 507 are sent again.
  bool RetryItems = false;
  // The back-off between tries of a commit: from the first wait, doubling,
  // until the next wait would pass the last.
  base::Duration FirstRetryWait = base::kMillisecond * 200;
  base::Duration LastRetryWait = base::kSecond * 10;
  // Called after each commit with its number of requests and its error.
  std::function<void(size_t, const base::Error&)> After;
};

class ESBulkProcessor {
 public:
  ESBulkProcessor(std::shared_ptr<const ESClient> client, ESBulkOptions options);
  // Stops the workers; a commit under way is abandoned.
  ~ESBulkProcessor();
  ESBulkProcessor(const ESBulkProcessor&) = delete;
  ESBulkProcessor& operator=(const ESBulkProcessor&) = delete;

  // The action line and the document, each without the line feed. An
  // error (the context's, or the processor's end) means not queued.
  base::Error Add(const base::Context& ctx, const std::string& action, const std::string& doc);
  // Commits everything queued and waits for commits under way.
  base::Error Flush();

 private:
  struct Batch {
    std::vector<std::string> items;  // action and document, each line ended
    int64_t bytes = 0;
  };
  void Worker();
  void Ticker();
  base::Error Commit(const Batch& batch);
  bool FullLocked() const;
  bool RoomLocked() const;
  void HandOffLocked();
  // Waits out one back-off step; false when the processor stops first.
  bool Pause(base::Duration wait);

  std::shared_ptr<const ESClient> client_;
  ESBulkOptions options_;
  base::Context ctx_;  // ends when the processor stops
  base::CancelFunc cancel_;
  std::mutex mu_;
  std::condition_variable cv_, room_cv_, idle_cv_;
  Batch pending_;
  std::deque<Batch> ready_;
  int busy_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace norq::analytics::ulvos::exporters
