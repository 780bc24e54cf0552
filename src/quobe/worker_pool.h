// WorkerPool: the elastic pool of threads that runs RPC handlers, which are
// blocking code (Redis, SQL and document-store calls). A thread is made when
// a task finds no idle thread, up to the pool's limit, and retires after
// staying idle for the idle time; threads have small stacks. Beyond the
// limit tasks queue, which the server never lets happen, since its
// concurrency limit bounds the tasks it submits.
//
// RunAfter gives a task a pause before it starts without a thread sleeping
// through it: one timer thread hands due tasks to the pool.
//
// Thread-safety: Submit and RunAfter may be called from any thread. The
// destructor waits for running and queued tasks (delayed tasks not yet due
// are dropped) and must not run on a pool thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace norq::quobe {

class WorkerPool {
 public:
  static constexpr std::size_t kDefaultStackSize = 256 * 1024;
  static constexpr std::chrono::seconds kDefaultIdleTime{10};

  explicit WorkerPool(std::size_t max_threads,
                      std::chrono::milliseconds idle_time = kDefaultIdleTime,
                      std::size_t stack_size = kDefaultStackSize);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Submit(std::function<void()> task);
  // Submits task once delay has passed.
  void RunAfter(std::chrono::nanoseconds delay, std::function<void()> task);

  // Threads alive now, and how many of them wait for work.
  std::size_t Threads() const;
  std::size_t IdleThreads() const;

 private:
  struct Delayed {
    std::chrono::steady_clock::time_point due;
    uint64_t seq;
    std::function<void()> task;
    bool operator>(const Delayed& o) const { return due != o.due ? due > o.due : seq > o.seq; }
  };

  void Spawn();
  void WorkerLoop();
  void TimerLoop();

  const std::size_t max_threads_;
  const std::chrono::milliseconds idle_time_;
  const std::size_t stack_size_;

  mutable std::mutex mu_;
  std::condition_variable work_cv_;
  std::condition_variable exit_cv_;
  std::deque<std::function<void()>> tasks_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;

  std::mutex timer_mu_;
  std::condition_variable timer_cv_;
  std::priority_queue<Delayed, std::vector<Delayed>, std::greater<>> delayed_;
  uint64_t delayed_seq_ = 0;
  bool timer_stopping_ = false;
  std::thread timer_;
};

}  // namespace norq::quobe
