// WorkerPool: the elastic pool of threads that runs RPC handlers, which are
// blocking code (Redis, SQL and document-store calls). Threads have small
// stacks and retire after staying idle for the idle time.
//
// Growth: the pool keeps a core of threads (a quarter of the CPUs, at least
// two) busy with the queue. While fewer threads exist outside blocking
// regions (base/blocking_region.h), a task that finds no idle thread gets a
// new one at once, and a thread entering a region while tasks queue lends
// its place to a new or idle thread. Beyond that a thread is added only
// when a queued task has waited the stall time while a core's worth of
// threads is not left outside regions running tasks shorter than the stall
// time, that is, when the running handlers block without saying so: a
// watcher thread checks every stall time while the queue is not empty. So short handlers run on a
// few threads that hand work over without contention or wake-ups, and blocked handlers hold up the
// others for about the stall time at most. Nothing grows past the pool's limit; beyond it tasks
// queue, which the server never lets happen, since its concurrency limit bounds the tasks it
// submits.
//
// Handing a short task to a sleeping thread costs a wake-up that can take
// longer than the task, so a thread that runs out of work first spins for
// a few microseconds (a bounded number of threads at a time) and takes the
// next task without being woken; only then does it sleep. Submit wakes a
// sleeper only when the spinning threads cannot take every queued task.
//
// RunAfter gives a task a pause before it starts without a thread sleeping
// through it: one timer thread hands due tasks to the pool.
//
// Thread-safety: Submit and RunAfter may be called from any thread. The
// destructor waits for running and queued tasks (delayed tasks not yet due
// are dropped) and must not run on a pool thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <queue>
#include <thread>
#include <vector>

#include "base/blocking_region.h"
#include "quobe/spin_mutex.h"

namespace norq::quobe {

class WorkerPool {
 public:
  static constexpr std::size_t kDefaultStackSize = 256 * 1024;
  static constexpr std::chrono::seconds kDefaultIdleTime{10};
  // How long a thread out of work looks for more before it sleeps.
  static constexpr std::chrono::microseconds kSpinTime{50};
  // How long a queued task may wait, with every thread busy, before the
  // pool adds a thread for it.
  static constexpr std::chrono::microseconds kStallTime{1000};

  explicit WorkerPool(std::size_t max_threads,
                      std::chrono::milliseconds idle_time = kDefaultIdleTime,
                      std::size_t stack_size = kDefaultStackSize);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Submit(std::function<void()> task);
  // Submits every task of tasks under one lock and leaves tasks empty.
  void SubmitAll(std::vector<std::function<void()>>& tasks);
  // Submits task once delay has passed.
  void RunAfter(std::chrono::nanoseconds delay, std::function<void()> task);

  // Threads alive now, and how many of them wait for work.
  std::size_t Threads() const;
  std::size_t IdleThreads() const;

 private:
  using TimePoint = std::chrono::steady_clock::time_point;

  struct Queued {
    std::function<void()> task;
    TimePoint since;
  };

  // A thread's current task start, no value while it has none (guarded by
  // mu_), and whether it is inside a blocking region now.
  struct Running {
    std::optional<TimePoint> since;
    std::atomic<bool> blocking{false};
  };

  // The hooks a pool thread's blocking regions report through.
  class ThreadHooks : public base::BlockingHooks {
   public:
    ThreadHooks(WorkerPool& pool, Running& me) : pool_(pool), me_(me) {}
    void EnterBlocking() override;
    void LeaveBlocking() override;

   private:
    WorkerPool& pool_;
    Running& me_;
  };

  struct Delayed {
    TimePoint due;
    uint64_t seq;
    std::function<void()> task;
    bool operator>(const Delayed& o) const { return due != o.due ? due > o.due : seq > o.seq; }
  };

  // Called with mu_ held: wakes, makes or watches for threads enough to
  // take the queued tasks.
  void StartTakersLocked();
  // Called with mu_ held.
  void Spawn();
  void WorkerLoop();
  // Waits up to kSpinTime for queued work without the lock; true when
  // some appeared.
  bool Spin();
  void WatchLoop();
  void TimerLoop();

  const std::size_t max_threads_;
  const std::size_t core_threads_;
  const std::size_t max_spinning_;
  const std::chrono::milliseconds idle_time_;
  const std::size_t stack_size_;

  mutable SpinMutex mu_;
  std::condition_variable_any work_cv_;
  std::condition_variable_any exit_cv_;
  std::deque<Queued> tasks_;
  std::list<Running> running_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  // Idle threads that spin rather than sleep; counted in idle_ too.
  std::size_t spinning_ = 0;
  // Sleepers notified and not yet awake; counted in idle_ too.
  std::size_t waking_ = 0;
  // Threads inside a blocking region; they do not count towards the core.
  std::atomic<std::size_t> blocking_{0};
  // tasks_.size(), for spinning threads to watch without the lock.
  std::atomic<std::size_t> queued_{0};
  std::atomic<bool> stopping_flag_{false};
  bool stopping_ = false;

  // The stall watcher; it runs while tasks queue behind busy threads.
  std::condition_variable_any watch_cv_;
  bool watching_ = false;
  std::thread watcher_;

  std::mutex timer_mu_;
  std::condition_variable timer_cv_;
  std::priority_queue<Delayed, std::vector<Delayed>, std::greater<>> delayed_;
  uint64_t delayed_seq_ = 0;
  bool timer_stopping_ = false;
  std::thread timer_;
};

}  // namespace norq::quobe
