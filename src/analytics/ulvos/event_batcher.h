// EventBatcher: the queue and background sender of the analytics services'
// client libraries (Moesif, Segment). Events (encoded JSON texts) wait in a
// bounded queue; one sender thread hands them on in batches of at most
// batch_size, when a batch is full, when the interval has passed since the
// last send, and on Flush. A full queue refuses the event (it is not
// dropped silently: Enqueue says so).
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

#include "base/duration.h"
#include "base/error.h"

namespace norq::analytics::ulvos {

struct EventBatcherOptions {
  size_t queue_size = 10000;
  size_t batch_size = 200;
  base::Duration interval = base::kSecond * 2;
  // Delivers one batch; a failure is the function's to report.
  std::function<void(std::vector<std::string>)> send;
};

class EventBatcher {
 public:
  explicit EventBatcher(EventBatcherOptions options);
  // Sends what is queued, then stops the sender.
  ~EventBatcher();
  EventBatcher(const EventBatcher&) = delete;
  EventBatcher& operator=(const EventBatcher&) = delete;

  base::Error Enqueue(std::string event);
  // Sends everything queued before it returns.
  void Flush();

 private:
  void Run();
  // Takes up to one batch off the queue (mu_ held).
  std::vector<std::string> TakeBatch();

  EventBatcherOptions options_;
  std::mutex send_mu_;  // one batch in delivery at a time
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::string> queue_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace norq::analytics::ulvos
