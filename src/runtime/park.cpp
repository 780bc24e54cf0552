/*
 * Both waits ask Parker for hooks first and return if the task was parked. With no hooks, or when
 * a hook declines by returning false, they block the thread in poll or a sleep within a
 * BlockingRegion. Deadlines are absolute, so a repeated poll waits only for what is left.
 */
#include "runtime/park.h"

#include <poll.h>

#include <cerrno>
#include <climits>
#include <thread>

#include "runtime/blocking_region.h"

namespace norq::runtime {
namespace {

using Clock = std::chrono::steady_clock;

thread_local ParkHooks* thread_park = nullptr;

// The hooks that may park the calling thread's task now, or nullptr.
ParkHooks* Parker() { return InBlockingRegion() ? nullptr : thread_park; }

// Rounded up: 0.3 ms left gives 1, where 0 would make WaitFd spin until the deadline. A wait
// beyond INT_MAX ms is clamped, and WaitFd polls again for the rest.
int PollTimeoutMs(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  return left.count() > INT_MAX ? INT_MAX : static_cast<int>(left.count());
}

}  // namespace

void SetThreadParkHooks(ParkHooks* hooks) { thread_park = hooks; }

int WaitFd(int fd, bool write, Clock::time_point deadline) {
  if (ParkHooks* hooks = Parker()) {
    bool ready = false;
    if (hooks->ParkFd(fd, write, deadline, &ready)) return ready ? 1 : 0;
  }
  pollfd p{fd, static_cast<short>(write ? POLLOUT : POLLIN), 0};
  for (;;) {
    int n;
    {
      BlockingRegion waiting;
      n = ::poll(&p, 1, PollTimeoutMs(deadline));
    }
    if (n > 0) return 1;
    if (n == 0) {
      // poll's millisecond rounding may wake a little early.
      if (Clock::now() >= deadline) return 0;
      continue;
    }
    // A signal only restarts the wait.
    if (errno != EINTR) return -1;
  }
}

void SleepUntil(Clock::time_point until) {
  // A time already past neither parks the task nor releases its processor.
  if (until <= Clock::now()) return;
  if (ParkHooks* hooks = Parker(); hooks != nullptr && hooks->ParkUntil(until)) return;
  BlockingRegion pausing;
  std::this_thread::sleep_until(until);
}

}  // namespace norq::runtime
