// EventBatcher: the queue and background sender of the analytics services'
// client libraries (Moesif, Segment, Resurface). Events (encoded JSON
// texts) wait in a bounded queue; one sender thread hands them on in
// batches of at most batch_size, when a batch is full, when the interval
// has passed since the last send, and on Flush. A full queue refuses the
// event (it is not dropped silently: Enqueue says so).
//
// A flush (Flush, and the one at destruction) lasts at most
// eventFlushTimeout, however slowly the service answers: the exporters
// flush at shutdown, and an endpoint that never answers must not hold the
// process (one message took 90 s through the HTTP client's own time-outs
// and retries, a full queue would take hours).
//
// Thread-safety: Enqueue and Flush may be called from any thread; the send
// function runs on the sender thread only (and on the caller's thread of
// Flush, serialised with the sender by the batcher).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/duration.h"
#include "base/error.h"

namespace norq::analytics::ulvos::exporters {

// The longest one flush may take (10 s); tests shorten it.
extern base::Duration eventFlushTimeout;

// What an exporter's Shutdown reports of the events its flush could not
// deliver: "<exporter>: <left> <what> not delivered within <time-out> of
// flushing"; nil when left is 0.
base::Error NotDeliveredError(const std::string& exporter, const std::string& what, size_t left);

struct EventBatcherOptions {
  size_t queue_size = 10000;
  size_t batch_size = 200;
  base::Duration interval = base::kSecond * 2;
  // Delivers one batch, giving up when ctx ends; a failure is the
  // function's to report.
  std::function<void(const base::Context&, std::vector<std::string>)> send;
};

class EventBatcher {
 public:
  explicit EventBatcher(EventBatcherOptions options);
  // Stops the sender (a delivery it has in flight is cancelled), then
  // flushes.
  ~EventBatcher();
  EventBatcher(const EventBatcher&) = delete;
  EventBatcher& operator=(const EventBatcher&) = delete;

  base::Error Enqueue(std::string event);
  // Sends what is queued, within eventFlushTimeout: the delivery running
  // when it ends is cancelled, and what is still queued stays for the
  // sender. Returns how many events were not delivered within the time
  // (those of the cancelled delivery and those still queued); 0 when
  // everything went out.
  size_t Flush();

 private:
  void Run();
  // Takes up to one batch off the queue (mu_ held).
  std::vector<std::string> TakeBatch();

  EventBatcherOptions options_;
  // The sender's deliveries run within it; cancelled at destruction.
  base::Context sending_;
  base::CancelFunc stopSending_;
  std::mutex mu_;
  std::condition_variable wake_;
  // One batch in delivery at a time: delivering_ is set while one is, and
  // idle_ is told when it ends (both guarded by mu_).
  bool delivering_ = false;
  std::condition_variable idle_;
  std::deque<std::string> queue_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace norq::analytics::ulvos::exporters
