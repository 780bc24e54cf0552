// ResponseQueue: one connection's queue of finished responses, between the
// request tasks that fill it and the connection's writer that drains it.
// It holds at most its capacity; a request task that finds it full does
// not wait here (a waiting thread is what a peer that stops reading would
// pile up): it parks on its own task and tries again (server_conn.cpp),
// and LastTaken tells it how long the peer has taken nothing.
//
// Thread-safety: every member may be called from any thread, though the
// server pops, arms and stops from the connection's I/O thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>

#include "quobe/transport/wire_records.h"
#include "runtime/spin_mutex.h"

namespace norq::quobe::server {

class ResponseQueue {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ResponseQueue(std::size_t capacity);
  ResponseQueue(const ResponseQueue&) = delete;
  ResponseQueue& operator=(const ResponseQueue&) = delete;

  enum class PushResult { kQueued, kFull, kStopped };
  // Queues resp (moved from only when queued) unless the queue is full or
  // stopped.
  PushResult TryPush(transport::wireResponse& resp);
  // Moves up to max of the oldest queued responses to the end of out in
  // one step; false when there was none.
  bool TryPopSome(std::deque<transport::wireResponse>& out, std::size_t max);
  // Arms wake to run once, on the pushing (or stopping) thread, when a
  // response arrives or the queue stops. False, and nothing armed, when a
  // response is ready or the queue is stopped already.
  bool WaitNonEmpty(std::function<void()> wake);
  // Wakes the armed waiter; later pushes fail.
  void Stop();
  bool Stopped() const;
  // When responses were last taken out, or the queue made.
  Clock::time_point LastTaken() const;

 private:
  const std::size_t capacity_;
  mutable runtime::SpinMutex mu_;
  std::deque<transport::wireResponse> items_;
  std::function<void()> wake_;
  bool stopped_ = false;
  std::atomic<Clock::rep> last_taken_;
};

}  // namespace norq::quobe::server
