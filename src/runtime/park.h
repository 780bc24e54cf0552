// Parking waits: a wait on a descriptor or a clock that suspends the
// calling task rather than its thread, as a goroutine parks in Go.
//
// A scheduler that runs tasks on stacks of their own sets park hooks on its
// threads. On such a thread, outside any BlockingRegion, WaitFd and
// SleepUntil hand the wait to the scheduler, which runs other tasks on the
// thread meanwhile and resumes the waiting one, perhaps on another thread,
// when its descriptor is ready or its time has come. Everywhere else (a
// thread of its own, a scheduler that cannot park the caller, inside a
// region) they block the thread inside a BlockingRegion, as any wait on a
// peer must. Either way the caller sees a plain synchronous wait.
//
// A caller that parks may come back on another thread: it must not hold a
// lock across the wait that another task of the same thread could want,
// and must not keep a thread-local's address across it.
//
// Thread-safety: the hooks belong to the thread that set them; waits may
// be made on any thread.
#pragma once

#include <chrono>

namespace norq::runtime {

class ParkHooks {
 public:
  using Clock = std::chrono::steady_clock;
  // Parks the calling task until fd is ready for reading (or, with write,
  // writing) or until deadline (Clock::time_point::max(): none); false
  // when the task cannot park, *ready whether fd became ready.
  virtual bool ParkFd(int fd, bool write, Clock::time_point deadline, bool* ready) = 0;
  // Parks the calling task until until; false when it cannot park.
  virtual bool ParkUntil(Clock::time_point until) = 0;

 protected:
  ~ParkHooks() = default;
};

// Sets (nullptr: clears) the park hooks of the calling thread.
void SetThreadParkHooks(ParkHooks* hooks);

// Waits until fd is ready for reading (or writing) or until deadline
// (time_point::max(): no deadline). Gives 1 when ready (an error or a hang-
// up on the descriptor counts as ready: the next read or write tells), 0
// when the deadline passed first, and -1 with errno set when the wait
// itself failed.
int WaitFd(int fd, bool write, std::chrono::steady_clock::time_point deadline);

// Waits until the given time.
void SleepUntil(std::chrono::steady_clock::time_point until);

}  // namespace norq::runtime
