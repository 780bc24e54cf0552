/*
 * Blocks in poll on a socket and an eventfd together, so that socket activity, the context's end
 * or a deadline can end the wait. Wait registers a callback that writes the eventfd, polls, then
 * unregisters it and drains the eventfd for the next use. SocketReadable is a separate check that
 * does not block.
 */
#include "sql/socket_wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "runtime/blocking_region.h"

namespace norq::sql {

SocketWaiter::SocketWaiter() : event_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

SocketWaiter::~SocketWaiter() {
  if (event_fd_ >= 0) ::close(event_fd_);
}

SocketWaiter::Outcome SocketWaiter::Wait(const base::Context& ctx, int fd, bool write,
                                         std::optional<Clock::time_point> until) {
  if (ctx.IsDone()) return Outcome::kContextDone;
  int efd = event_fd_;
  base::DoneRegistration reg = ctx.OnDone([efd] {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(efd, &one, sizeof one);
  });
  Outcome outcome = Outcome::kFailed;
  {
    runtime::BlockingRegion region;
    for (;;) {
      int timeout_ms = -1;
      if (until) {
        // Rounded up, since 0.4 ms cut to 0 would time out before the deadline. It is worked out
        // again after EINTR, so signals do not lengthen the wait.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
        timeout_ms = left < 0 ? 0 : static_cast<int>(std::min<int64_t>(left, 1 << 30));
      }
      pollfd fds[2] = {{fd, static_cast<short>(write ? POLLOUT : POLLIN), 0}, {efd, POLLIN, 0}};
      int n = ::poll(fds, efd >= 0 ? 2 : 1, timeout_ms);
      if (n < 0) {
        if (errno == EINTR) continue;
        outcome = Outcome::kFailed;
        break;
      }
      if (n == 0) {
        outcome = Outcome::kTimedOut;
        break;
      }
      // The socket is looked at first, so it wins when the context ends at the same moment. Errors
      // and hang-ups also count as ready.
      if (fds[0].revents != 0) {
        outcome = Outcome::kReady;
        break;
      }
      outcome = Outcome::kContextDone;
      break;
    }
  }
  reg.Stop();
  uint64_t drained;
  // A count left behind would end the next Wait early. The eventfd is non-blocking, so this
  // returns at once when nothing was written.
  [[maybe_unused]] ssize_t n = ::read(efd, &drained, sizeof drained);
  return outcome;
}

bool SocketReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  int n = ::poll(&p, 1, 0);
  return n != 0;
}

}  // namespace norq::sql
