// ResponseQueue: one connection's queue of finished responses, between the
// request tasks that fill it and the connection's writer that drains it.
// It holds at most its capacity; a request task that finds it full waits,
// but only until the connection stops, so a client that reads slowly holds
// its own requests' slots only while its connection lives.
//
// Thread-safety: Push may be called from any thread (it blocks);
// TryPopSome, WaitNonEmpty and Stop from any thread too, though the server calls
// them from the connection's I/O thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "quobe/transport/wire_records.h"
#include "runtime/spin_mutex.h"

namespace norq::quobe {

class ResponseQueue {
 public:
  explicit ResponseQueue(std::size_t capacity);
  ResponseQueue(const ResponseQueue&) = delete;
  ResponseQueue& operator=(const ResponseQueue&) = delete;

  // Queues resp, waiting while the queue is full. False when the queue was
  // or got stopped first; the response is then dropped.
  bool Push(wireResponse resp);
  // Moves up to max of the oldest queued responses to the end of out in
  // one step; false when there was none.
  bool TryPopSome(std::deque<wireResponse>& out, std::size_t max);
  // Arms wake to run once, on the pushing (or stopping) thread, when a
  // response arrives or the queue stops. False, and nothing armed, when a
  // response is ready or the queue is stopped already.
  bool WaitNonEmpty(std::function<void()> wake);
  // Wakes everyone; later pushes fail.
  void Stop();
  bool Stopped() const;

 private:
  const std::size_t capacity_;
  mutable runtime::SpinMutex mu_;
  std::condition_variable_any room_;
  std::deque<wireResponse> items_;
  std::function<void()> wake_;
  bool stopped_ = false;
};

}  // namespace norq::quobe
