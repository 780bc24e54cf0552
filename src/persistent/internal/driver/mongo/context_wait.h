// WaitReady: the drivers' waits on their own state (a reconnection's
// outcome) end when the state is ready or when the caller's context ends,
// whichever comes first. The thread blocks inside a runtime::BlockingRegion, so
// that a scheduler hands its other work on meanwhile, and the mutex is
// released while it sleeps. Also the tests of a context's end that the
// drivers' deadlines use.
//
// Thread-safety: any thread may wait; mu guards what ready reads, and
// whoever makes it true notifies cv with mu held or after releasing it. The
// caller must not hold mu.
#pragma once

#include <condition_variable>
#include <mutex>

#include "base/context.h"
#include "runtime/blocking_region.h"

namespace norq::persistent::internal::driver::mongo {

// True when ready() held (it is called with mu held), false when ctx ended
// or its deadline passed first.
template <class Ready>
bool WaitReady(const base::Context& ctx, std::mutex& mu, std::condition_variable& cv,
               Ready&& ready) {
  // A cancellation has no time of its own to wake the wait; the callback
  // does. It takes mu, so that its notice cannot fall between the test of
  // ctx below and the sleep.
  base::DoneRegistration wake = ctx.OnDone([&mu, &cv] {
    std::lock_guard<std::mutex> lock(mu);
    cv.notify_all();
  });
  const auto deadline = ctx.Deadline();
  runtime::BlockingRegion region;
  std::unique_lock<std::mutex> lock(mu);
  while (!ready()) {
    if (ctx.IsDone()) return false;
    if (!deadline) {
      cv.wait(lock);
    } else if (cv.wait_until(lock, *deadline) == std::cv_status::timeout) {
      return ready();
    }
  }
  return true;
}

// Whether ctx has ended or its deadline has passed (a moment before the
// context records it).
inline bool Ended(const base::Context& ctx) {
  if (ctx.IsDone()) return true;
  const auto deadline = ctx.Deadline();
  return deadline && base::Context::Clock::now() >= *deadline;
}

// The error of a context that has Ended.
inline base::Error EndedError(const base::Context& ctx) {
  base::Error err = ctx.Err();
  return err ? err : base::DeadlineExceeded;
}

// err, of an operation that failed once ctx had Ended, with ctx's error
// reachable from it (text unchanged).
inline base::Error WithEnded(const base::Context& ctx, const base::Error& err) {
  base::Error ended = EndedError(ctx);
  return base::Is(err, ended) ? err : base::Wrap(err.Message(), {err, ended});
}

}  // namespace norq::persistent::internal::driver::mongo
