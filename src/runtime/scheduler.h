// Scheduler: the process-wide threads on which sockets, timers and
// coroutines run (the RPC library's), and tasks (the RPC server's
// handlers), scheduled as Go's runtime schedules goroutines.
//
// There is one processor per usable CPU: an io_context and a local queue of tasks.
// One thread at a time owns a processor and runs its loop: the queued
// tasks first, then the ready I/O handlers, then work stolen from other
// processors, and only then does it sleep in the I/O wait. Each connection
// is bound to one processor, so its reader and writer never run on two
// threads at once, and a request decoded by a reader runs on the same
// thread, after the reader's step, with no hand-off to another thread on
// the common path. Requests decoded while a handler runs wait in the local
// queue; a processor that runs out of work takes half of a busy one's
// queue before it sleeps when that queue waits behind a task that has run
// since the processor last looked (most tasks end within microseconds, and
// moving them costs more than it gains), and the watcher wakes an idle
// processor to take half of a queue that waits behind a task running
// longer than a tick (250 us), so pipelined calls of one connection still
// run in parallel.
//
// Every task runs on a stack of its own (a fiber, 256 KiB with a guard
// page, reused from a per-thread cache and a shared pool), so that a task
// that waits need not hold a thread. Handlers stay synchronous code. A
// wait on a descriptor or the clock outside any blocking region (the
// Redis client's socket waits and pauses; park.h) sets the task
// aside: its wait is armed on its processor's poller or timer heap, the
// thread runs the processor's other work, and the task is queued again on
// that processor when the wait ends, to resume on whichever thread owns it
// then, as Go parks a goroutine on the network poller. Sleepers may wake
// up to 50 us late, as with the kernel's timer slack, so that the tasks of
// one burst wake together. When no stack can be had for a new task (the
// process is out of memory, or of mappings: each stack is two), the task
// runs on its processor's thread instead, where TaskFiber::Current() is
// null and nothing can set it aside; it should give up its work at once,
// as the server fails that one request with an error.
//
// A task that waits in a library that blocks its thread (it enters a
// BlockingRegion: database clients, name lookups) releases its
// processor at once, so the processor's other connections and tasks go
// on: a spinning spare thread takes it, or a spare woken for it when none
// spins, or a thread whose own task came back without its processor; if
// nobody has taken it when the wait ends, the task's thread keeps it and no
// thread switched at all. A task that runs longer than the stall time (1
// ms) without saying so is found by the watcher thread, which hands its
// processor to a spare. Either way the task goes on on its own thread,
// which then takes a released processor or joins the spares (they spin
// briefly, then sleep, and retire after the idle time). A processor's loop
// is never on two threads at once: every change of owner is one
// compare-and-swap of the processor's state.
//
// Thread-safety: every member may be called from any thread. Tasks run on
// scheduler threads, I/O handlers on the thread that owns their context's
// processor. The destructor waits for running, queued and set-aside tasks
// and must not run on a scheduler thread; the default scheduler is never
// destroyed.
#pragma once

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace norq::runtime {

class Scheduler {
 public:
  using Task = std::function<void()>;

  // The stack of every thread and of every task.
  static constexpr std::size_t kDefaultStackSize = 256 * 1024;
  static constexpr std::chrono::milliseconds kDefaultIdleTime{10000};
  // How long a task may run, outside blocking regions, before its
  // processor is handed to another thread.
  static constexpr std::chrono::microseconds kStallTime{1000};

  explicit Scheduler(std::size_t processors, std::chrono::milliseconds idle_time = kDefaultIdleTime,
                     std::size_t stack_size = kDefaultStackSize);
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // One processor per CPU the process may run on; made on first use,
  // never destroyed.
  static Scheduler& Default();

  // The io_context for the next connection, chosen round robin.
  boost::asio::io_context& Next();

  // Queues every task of tasks, in order, on the processor of ctx (one of
  // this scheduler's contexts) and leaves tasks empty.
  void Submit(boost::asio::io_context& ctx, std::vector<Task>& tasks);

  std::size_t Processors() const;
  // Threads alive now, and how many of them wait as spares.
  std::size_t Threads() const;
  std::size_t SpareThreads() const;

  // The inside (scheduler_impl.h), for the runtime's own files only.
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace norq::runtime
