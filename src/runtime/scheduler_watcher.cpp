// The watcher: hands on the processors of tasks that run past the stall
// time without entering a blocking region, as Go's system monitor retakes
// processors from long system calls, and those released that no thread
// took, and wakes idle processors to steal from queues stuck behind a long
// task.
#include <algorithm>
#include <thread>

#include "runtime/scheduler_impl.h"

namespace norq::runtime {

namespace {

constexpr std::chrono::microseconds kWatchTick{250};
// Ticks without any task running before the watcher parks.
constexpr int kIdleTicksBeforePark = 40;

}  // namespace

void Scheduler::Impl::WatchLoop() {
  const int64_t tick = std::chrono::nanoseconds(kWatchTick).count();
  int idle_ticks = 0;
  // When the tasks the watcher sees for the first time began, at the
  // earliest: after its previous look, and, when it could not look for a
  // while, a tick ago (it cannot tell).
  int64_t last_look = SchedulerNowNs();
  bool woken = false;
  while (!stopping.load(std::memory_order_relaxed)) {
    const int64_t now = SchedulerNowNs();
    const int64_t began = woken ? last_look : std::max(last_look, now - tick);
    woken = false;
    if (CheckStalls(now, began)) {
      idle_ticks = 0;
    } else if (++idle_ticks >= kIdleTicksBeforePark) {
      // Parked before the last look: a task that starts after it sees the
      // mark and wakes the watcher.
      watcher_parked.store(true, std::memory_order_seq_cst);
      last_look = now;
      if (!CheckStalls(now, now)) {
        std::unique_lock lock(watch_mu);
        watch_cv.wait(lock, [this] {
          return !watcher_parked.load(std::memory_order_relaxed) ||
                 stopping.load(std::memory_order_relaxed);
        });
        // The task that woke the watcher began when it asked, however
        // late the watcher's thread got to run, and after the park.
        last_look = std::max(watch_woken_ns, now);
        woken = true;
      }
      watcher_parked.store(false, std::memory_order_relaxed);
      idle_ticks = 0;
      continue;
    }
    last_look = now;
    std::this_thread::sleep_for(kWatchTick);
  }
}

void Scheduler::Impl::WakeWatcher() {
  if (!watcher_parked.exchange(false, std::memory_order_acq_rel) &&
      !stopping.load(std::memory_order_relaxed))
    return;
  std::lock_guard lock(watch_mu);
  watch_woken_ns = SchedulerNowNs();
  watch_cv.notify_one();
}

bool Scheduler::Impl::CheckStalls(int64_t now, int64_t began) {
  const int64_t stall = std::chrono::nanoseconds(kStallTime).count();
  const int64_t tick = std::chrono::nanoseconds(kWatchTick).count();
  bool running = false;
  for (auto& p : procs) {
    const uint64_t s = p->state.load(std::memory_order_seq_cst);
    if (Tag(s) == kOwned) continue;
    running = true;
    if (s != p->watched_state) {
      p->watched_state = s;
      p->watched_since_ns = now;
      p->watched_began_ns = began;
    }
    const int64_t since = now - p->watched_since_ns;
    // A released processor nobody took within a tick goes to a spare too;
    // a stalled one while fewer than a processor's worth of tasks run on
    // without theirs.
    const bool hand_off = Tag(s) == kReleased
                              ? since >= tick
                              : now - p->watched_began_ns >= stall &&
                                    handed_running.load(std::memory_order_relaxed) < procs.size();
    if (hand_off) {
      HandOff(*p, s);
    } else if (since >= tick && p->queued.load(std::memory_order_relaxed) > 0) {
      // Tasks wait behind one that runs long: an idle processor takes half.
      WakeStealer();
    }
  }
  return running;
}

}  // namespace norq::runtime
