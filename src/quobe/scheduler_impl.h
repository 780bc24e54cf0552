// The inside of Scheduler (scheduler.h): processors, the threads that run
// them, the hand-over of a processor and the watcher.
//
// A processor's state word is 2 * sequence + (1 while its owner runs a
// task). The owner advances it by one step at each task start and end; a
// hand-over advances it from "in task" to a value the task's thread never
// expects, so that thread learns at the end of its task that it lost the
// processor. Only the owner and a successful hand-over write it.
//
// Internal to the library. Thread-safety: as noted per member.
#pragma once

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "base/blocking_region.h"
#include "quobe/scheduler.h"
#include "quobe/spin_mutex.h"

namespace norq::quobe {

using Task = Scheduler::Task;

struct Processor {
  explicit Processor(std::size_t i) : index(i), guard(ctx.get_executor()) {}

  const std::size_t index;
  // Run by the owner only; others post to it.
  boost::asio::io_context ctx{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard;

  SpinMutex mu;                        // guards runq
  std::deque<Task> runq;               // FIFO; the owner and stealers take the oldest
  std::atomic<std::size_t> queued{0};  // runq.size(), readable without mu

  std::atomic<uint64_t> state{0};
  std::atomic<int64_t> task_start_ns{0};  // of the task the state marks
  // The owner sleeps in the I/O wait.
  std::atomic<bool> idle{false};
  // The owner was woken to steal; it counts in Impl::spinning.
  std::atomic<bool> spinning{false};
};

// A scheduler thread, running a processor or waiting as a spare for one.
struct Machine {
  std::condition_variable cv;
  Processor* next = nullptr;  // guarded by Impl::machines_mu
};

struct Scheduler::Impl {
  Impl(std::size_t processors, std::chrono::milliseconds idle, std::size_t stack);

  const std::chrono::milliseconds idle_time;
  const std::size_t stack_size;
  std::vector<std::unique_ptr<Processor>> procs;
  std::atomic<std::size_t> next_conn{0};
  std::atomic<bool> stopping{false};

  // Processors sleeping in their I/O wait, and those woken to steal.
  std::atomic<std::size_t> idle_procs{0};
  std::atomic<std::size_t> spinning{0};
  std::atomic<std::size_t> wake_rotor{0};

  mutable std::mutex machines_mu;
  std::condition_variable machines_exit;
  std::vector<Machine*> spares;
  std::size_t machines = 0;

  // The watcher parks while no task runs; a task start wakes it.
  std::mutex watch_mu;
  std::condition_variable watch_cv;
  std::atomic<bool> watcher_parked{false};
  std::thread watcher;

  Processor* ProcessorOf(boost::asio::io_context& ctx) const;

  // Processor loop (processor_loop.cpp).
  // Runs p on the calling thread until the thread loses it or the
  // scheduler stops; true when it stopped.
  bool RunProcessor(Processor& p);
  // Runs one task as p's owner; false when p was handed on meanwhile.
  bool RunTask(Processor& p, Task& task);
  bool Steal(Processor& p, Task& out);
  void Park(Processor& p);
  // Wakes one idle processor to steal, when none is on its way yet.
  void WakeStealer();
  void Push(Processor& p, std::vector<Task>& tasks);

  // Threads and hand-over (scheduler.cpp).
  // Gives p, whose owner is inside the task of state in_task, to another
  // thread; nothing when the task ended first or no thread can be had.
  void HandOff(Processor& p, uint64_t in_task);
  // A spare, or a new thread waiting as one; nullptr when none can start.
  Machine* TakeMachine();
  void StartMachine(Machine* m, Processor* p);
  void MachineMain(Machine* m);
  void OnEnterBlocking();

  // The watcher (scheduler_watcher.cpp).
  void WatchLoop();
  void WakeWatcher();
  // Hands on every processor whose task has run past the stall time;
  // true when some processor is inside a task.
  bool CheckStalls();
};

int64_t SchedulerNowNs();

}  // namespace norq::quobe
