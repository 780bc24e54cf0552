// The inside of Scheduler (scheduler.h): processors, the threads that run
// them, the hand-over of a processor and the watcher.
//
// A processor's state word is 4 * sequence + tag: owned (its thread runs
// the loop), in task (its thread runs a task) or released (its thread's
// task waits in a blocking region, and any thread may take the processor).
// Every change advances the sequence, so a compare-and-swap from a value
// seen earlier fails once anything happened in between: that is how a
// task's thread learns that it lost the processor, and how two takers of a
// released processor never both win. Only the owner and a successful
// compare-and-swap write it.
//
// A released processor is taken by a spinning spare, by a thread whose own
// task came back without its processor, by the thread that released it
// when its wait ends first (then nobody had to wake up), or by a spare
// woken for it at once when none spins; the watcher takes any left
// released past a tick.
//
// Internal to the runtime. Thread-safety: as noted per member.
#pragma once

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "runtime/blocking_region.h"
#include "runtime/scheduler.h"
#include "runtime/spin_mutex.h"

namespace norq::runtime {

using Task = Scheduler::Task;

class TaskFiber;

// An entry of a run queue: a task to start, or a set-aside task to resume.
struct Runnable {
  Task task;
  TaskFiber* fiber = nullptr;
};

inline constexpr uint64_t kOwned = 0;
inline constexpr uint64_t kInTask = 1;
inline constexpr uint64_t kReleased = 2;
inline constexpr uint64_t Tag(uint64_t state) { return state & 3; }
// The state after state with the given tag.
inline constexpr uint64_t Advance(uint64_t state, uint64_t tag) {
  return ((state >> 2) + 1) << 2 | tag;
}

struct Processor {
  Processor() : guard(ctx.get_executor()) {}

  // Run by the owner only; others post to it.
  boost::asio::io_context ctx{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard;

  SpinMutex mu;                        // guards runq
  std::deque<Runnable> runq;           // FIFO; the owner and stealers take the oldest
  std::atomic<std::size_t> queued{0};  // runq.size(), readable without mu

  std::atomic<uint64_t> state{0};
  // The watcher's only: the state it saw last, when it first saw it, and
  // when the task it marks began, as far as the watcher can tell. Every
  // task start and wait advances the state, so a task has run for about as
  // long as the watcher keeps seeing its state, and no task reads the
  // clock for the watcher.
  uint64_t watched_state = 0;
  int64_t watched_since_ns = 0;
  int64_t watched_began_ns = 0;
  // The owner sleeps in the I/O wait.
  std::atomic<bool> idle{false};
  // The owner runs the context's ready handlers in one poll.
  std::atomic<bool> polling{false};
  // A handler that ends that poll once tasks are queued is on its way.
  std::atomic<bool> cut_posted{false};
  // The owner's only: that handler stopped the context.
  bool poll_cut = false;
  // The owner was woken to steal; it counts in Impl::spinning.
  std::atomic<bool> spinning{false};
  // The owner's only: the state of every processor when this one last
  // looked for work to steal there.
  std::vector<uint64_t> victim_states;

  // Tasks set aside on the clock alone, in a heap by wake time, and the one
  // timer of the context that ends the earliest; the owner's only.
  struct Sleeper {
    std::chrono::steady_clock::time_point until;
    TaskFiber* fiber;
    bool operator<(const Sleeper& o) const { return until > o.until; }
  };
  std::vector<Sleeper> sleepers;
  boost::asio::steady_timer sleep_timer{ctx};
  std::chrono::steady_clock::time_point sleep_timer_at =
      std::chrono::steady_clock::time_point::max();
  uint64_t sleep_timer_gen = 0;
};

// A scheduler thread, running a processor or waiting as a spare for one.
// Kept for the scheduler's life once made, and reused by later threads, so
// that a thread handing it a processor never touches freed memory.
struct Machine {
  // The processor it is given; set by the giver, taken by the thread.
  std::atomic<Processor*> next{nullptr};
  // The thread sleeps on wake, rather than spinning, for next.
  std::atomic<bool> sleeping{false};
  std::counting_semaphore<> wake{0};
};

struct Scheduler::Impl {
  Impl(std::size_t processors, std::chrono::milliseconds idle, std::size_t stack);

  const std::chrono::milliseconds idle_time;
  const std::size_t stack_size;
  std::vector<std::unique_ptr<Processor>> procs;
  std::atomic<std::size_t> next_conn{0};
  std::atomic<bool> stopping{false};
  // Tasks started and not yet ended, set-aside ones among them.
  std::atomic<std::size_t> live_tasks{0};

  // Processors sleeping in their I/O wait, and those woken to steal.
  std::atomic<std::size_t> idle_procs{0};
  std::atomic<std::size_t> spinning{0};
  std::atomic<std::size_t> wake_rotor{0};

  // Spares, the most recent (and likeliest still spinning) last.
  mutable SpinMutex spares_mu;
  std::vector<Machine*> spares;
  std::atomic<std::size_t> spinning_spares{0};
  // Processors released and not yet taken.
  std::atomic<std::size_t> released{0};
  // Threads whose task runs on after the watcher handed its processor on,
  // until the task waits in a region, or until the thread, its task set
  // aside or ended, is free to run another processor. The watcher
  // hands on no more while they are as many as the processors: beyond
  // that further threads only share the same CPUs, and a flood of long
  // requests would otherwise start a thread for each.
  std::atomic<std::size_t> handed_running{0};
  // Every Machine made, and those whose thread ended, for reuse.
  mutable std::mutex machines_mu;
  std::condition_variable machines_exit;
  std::vector<std::unique_ptr<Machine>> all_machines;
  std::vector<Machine*> free_machines;
  std::size_t machines = 0;  // threads alive

  // The watcher parks while no task runs; a task start wakes it.
  std::mutex watch_mu;
  std::condition_variable watch_cv;
  std::atomic<bool> watcher_parked{false};
  int64_t watch_woken_ns = 0;  // when the watcher was last woken; guarded by watch_mu
  std::thread watcher;

  Processor* ProcessorOf(boost::asio::io_context& ctx) const;

  // Stopping, with every task ended.
  bool Finished() const;

  // Processor loop (processor_loop.cpp).
  // Runs p on the calling thread until the thread loses it or the
  // scheduler stops; true when it stopped.
  bool RunProcessor(Processor& p);
  // Runs (or resumes) one task as p's owner until it ends or is set aside;
  // false when p was handed on meanwhile.
  bool RunTask(Processor& p, Runnable& r);
  // Takes half of another processor's queue. Unless told to (woken to
  // steal), only from one whose task has run since p's last look.
  bool Steal(Processor& p, Runnable& out, bool told);
  // Runs p's ready I/O handlers; false when none was ready.
  bool PollHandlers(Processor& p);
  // Ends p's poll for tasks queued meanwhile, from any thread after
  // queueing them: with the running handler when called from one of the
  // poll's handlers, else once the handlers ready now have run.
  void CutPoll(Processor& p);
  void CutPollSoon(Processor& p);
  void Park(Processor& p);
  // Wakes one idle processor to steal, when none is on its way yet.
  void WakeStealer();
  void Push(Processor& p, std::vector<Task>& tasks);
  void Push(Processor& p, Runnable r);

  // Set-aside tasks (scheduler_park.cpp).
  // From a task: sets it aside until its wait ends; false when the caller
  // is not a task of this scheduler.
  bool ParkFd(int fd, bool write, std::chrono::steady_clock::time_point deadline, bool* ready);
  bool ParkUntil(std::chrono::steady_clock::time_point until);
  // After Run came back with f set aside: arms its wait on its home
  // processor, directly when the calling thread owns it (owner).
  void Arm(TaskFiber& f, bool owner);
  // Arms f's wait, on the thread that owns f's home processor.
  void ArmOwned(TaskFiber& f);
  // Sets p's sleep timer to its earliest sleeper.
  void ArmSleepTimer(Processor& p);
  // p's sleep timer fired: resumes the sleepers whose time has come.
  void WakeSleepers(Processor& p);
  // A task ended.
  void TaskEnded();

  // Threads and hand-over (scheduler.cpp).
  // Gives p, whose state is seen (in task, or released), to another
  // thread; nothing when the state moved on first or no thread can be had.
  void HandOff(Processor& p, uint64_t seen);
  // Makes the state seen (in task, or released) owned, for whoever is to
  // run p next; false when the state moved on first.
  bool Claim(Processor& p, uint64_t seen);
  // Takes p for the calling thread when its state is still the released
  // state seen.
  bool TakeReleased(Processor& p, uint64_t seen);
  // Takes any released processor for the calling thread.
  Processor* TakeAnyReleased();
  // Same, for a spare: only while it is still free (among the spares).
  Processor* TakeAnyReleasedAsSpare(Machine* m);
  // Wakes a sleeping spare (or starts one) to take a released processor.
  void WakeSpare();
  // A spare, or a new thread waiting as one; nullptr when none can start.
  Machine* TakeMachine();
  // A new thread, among the spares at once.
  void SpawnSpare();
  // A new thread that waits for a processor; nullptr when none can start.
  Machine* NewThread();
  void StartMachine(Machine* m, Processor* p);
  void MachineMain(Machine* m);
  // The next processor for m, spinning briefly before it sleeps; nullptr
  // when the thread retires or the scheduler stops.
  Processor* WaitForProcessor(Machine* m);
  void OnEnterBlocking();
  void OnLeaveBlocking();

  // The watcher (scheduler_watcher.cpp).
  void WatchLoop();
  void WakeWatcher();
  // Hands on every processor whose task has run past the stall time, at
  // now, counting a task seen for the first time as begun at began; true
  // when some processor is inside a task.
  bool CheckStalls(int64_t now, int64_t began);
};

int64_t SchedulerNowNs();

}  // namespace norq::runtime
