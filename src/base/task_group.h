// A group of tasks run on their own threads, with the semantics of Go's
// errgroup: the first task that fails (returns an error) records that error
// and cancels the group's context; Wait waits for every task and returns
// the first error.
//
// A task that throws is treated as a failure too: its exception is kept and
// Wait rethrows it after every task has ended, rather than letting it end
// the process from a bare thread.
//
// Thread-safety: Go and Wait may be called from any thread, also from
// inside a running task (Go only). SetLimit must not be called while tasks
// run. The destructor waits for tasks still running.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "base/context.h"
#include "base/error.h"

namespace norq::base {

class TaskGroup {
 public:
  // A group without a context: a failure is only recorded.
  TaskGroup();
  // A group and the context it cancels at the first failure, or when Wait
  // returns. The context is derived from parent.
  static std::pair<TaskGroup, Context> WithContext(const Context& parent);

  TaskGroup(TaskGroup&&) noexcept;
  TaskGroup& operator=(TaskGroup&&) noexcept;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup();

  // At most n tasks run at once; a negative n removes the limit (the
  // default). As in Go, a limit of 0 makes every later Go block for ever.
  // Throws std::logic_error when tasks are running.
  void SetLimit(int n);

  // Starts task on a new thread, first blocking until the limit leaves room.
  // When no thread can be started it throws std::system_error, and the
  // group is as before the call.
  void Go(std::function<Error()> task);

  // Blocks until every task started so far (and every task they start) has
  // ended; returns the first error, or rethrows the first exception.
  Error Wait();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace norq::base
