// TaskFiber: a stack of its own on which the scheduler runs one task at a
// time, so that a task that waits can be set aside, its thread run other
// work, and the task resumed later, perhaps on another thread.
//
// A fiber loops: it runs the task it is given, reports that it is done and
// waits for the next. A thread keeps a few done fibers for reuse and
// trades them in batches with a pool shared by all threads, so the common
// path allocates no stack and takes no lock. The sanitizers are told of every switch
// of stacks, so that AddressSanitizer and ThreadSanitizer follow a task
// across them.
//
// Internal to the runtime, but for Current and user_slot, which the code a
// task runs may use. Thread-safety: a fiber runs on one thread at a
// time; Run and Suspend pair up across the switch. The cache is per
// thread; the pool is guarded.
#pragma once

#include <boost/context/fiber.hpp>
#include <chrono>
#include <cstddef>
#include <functional>

namespace norq::runtime {

struct Processor;

class TaskFiber {
 public:
  using Clock = std::chrono::steady_clock;

  // What the task waits for while it is set aside.
  struct Wait {
    int fd = -1;  // -1: the clock alone
    bool write = false;
    Clock::time_point deadline = Clock::time_point::max();
    // Filled in before the task is resumed.
    bool ready = false;
    bool failed = false;  // the wait could not be armed
  };

  // A fiber for task (moved from), from the calling thread's cache, the
  // shared pool, or new; nullptr, with task left as it was, when a new one
  // is needed and its stack cannot be had (task_stack.h).
  static TaskFiber* Take(std::function<void()>& task, std::size_t stack_size);
  // Back to the calling thread's cache; a full cache spills half into the
  // shared pool, which frees what it held unused for a while.
  static void Give(TaskFiber* fiber);
  // Frees the calling thread's cached fibers.
  static void DrainCache();
  // The fiber whose task the calling thread runs now, or nullptr.
  static TaskFiber* Current();

  // Runs (or resumes) the task until it ends (true) or suspends (false).
  bool Run();
  // From the task: suspends it; Run returns false, and the next Run on
  // any thread resumes the task here.
  void Suspend();

  Wait wait;
  // The processor whose context arms the task's wait.
  Processor* home = nullptr;
  // One word that the code a task runs keeps with the task, meaning what
  // that code says (the RPC server keeps its request's concurrency slot
  // there); the runtime never reads it. It goes with the task from thread
  // to thread, where a thread-local would stay behind. Whoever sets it
  // clears it before the task ends.
  void* user_slot = nullptr;

  TaskFiber(const TaskFiber&) = delete;
  TaskFiber& operator=(const TaskFiber&) = delete;

 private:
  struct Stack;
  explicit TaskFiber(std::size_t stack_size);
  ~TaskFiber();
  // Moves fibers from the shared pool into the calling thread's cache, and
  // half of a full cache into the pool.
  static void Refill();
  static void Spill();
  boost::context::fiber Body(boost::context::fiber&& back);
  void SwitchOut();

  boost::context::fiber fiber_;  // the task's side, while it is set aside
  boost::context::fiber back_;   // the runner's side, while the task runs
  std::function<void()> task_;
  bool done_ = false;
  std::size_t stack_size_;
  // Bounds of the fiber's stack and of the runner's, for the sanitizers.
  const void* stack_bottom_ = nullptr;
  std::size_t stack_bytes_ = 0;
  const void* back_bottom_ = nullptr;
  std::size_t back_bytes_ = 0;
  void* tsan_fiber_ = nullptr;
  void* tsan_back_ = nullptr;
};

}  // namespace norq::runtime
