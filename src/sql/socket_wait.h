// SocketWaiter: waits for a driver's socket or for the end of a context,
// whichever comes first, inside a runtime::BlockingRegion.
//
// The context's end is signalled through an eventfd that an OnDone callback
// writes, so a cancellation wakes the wait at once instead of at the next
// poll tick.
//
// Thread-safety: one waiter per connection, used by the connection's
// holder; the callback it registers touches only the eventfd.
#pragma once

#include <chrono>
#include <optional>

#include "base/context.h"

namespace norq::sql {

class SocketWaiter {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Outcome { kReady, kContextDone, kTimedOut, kFailed };

  SocketWaiter();
  ~SocketWaiter();
  SocketWaiter(const SocketWaiter&) = delete;
  SocketWaiter& operator=(const SocketWaiter&) = delete;

  // Waits until fd is readable (or writable when write is set), ctx ends,
  // or until passes. A context that has ended already gives kContextDone
  // without waiting; pass Background to wait on the socket alone.
  Outcome Wait(const base::Context& ctx, int fd, bool write,
               std::optional<Clock::time_point> until = std::nullopt);

 private:
  int event_fd_;
};

// Whether the peer has closed or sent something on an idle socket (the
// check an idle pooled connection gets before it is handed out).
bool SocketReadable(int fd);

}  // namespace norq::sql
