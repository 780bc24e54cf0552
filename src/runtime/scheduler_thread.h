// What a scheduler thread knows of itself: the processor it owns and the
// state word of the task it runs, so that its blocking regions can hand the
// processor on.
//
// Internal to the runtime. Thread-safety: thread-local.
#pragma once

#include <cstdint>

namespace norq::runtime {

struct Processor;

namespace scheduler_thread {

// The processor the thread runs, or nullptr.
extern thread_local Processor* proc;
// The processor's state word while the thread runs one of its tasks, else 0.
extern thread_local uint64_t task_state;
// The watcher handed the processor on while the thread ran a task, and
// the thread counts in Scheduler::Impl::handed_running until it can run
// another processor.
extern thread_local bool handed_on;

}  // namespace scheduler_thread
}  // namespace norq::runtime
