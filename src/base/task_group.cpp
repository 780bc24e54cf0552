/*
 * Runs each task on a thread of its own and gathers the outcomes in one heap-allocated State. Go
 * claims a slot and starts the thread, State::Run records the first failure and frees the slot,
 * and JoinAll collects the threads for Wait, the destructor and move assignment. Threads hold a
 * plain pointer to the State, so it must outlive them; moving a group keeps that pointer valid.
 */
#include "base/task_group.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace norq::base {

struct TaskGroup::State {
  std::mutex mu;
  std::condition_variable slot_freed;
  int limit = -1;
  int active = 0;
  std::vector<std::thread> threads;
  Error first_error;
  std::exception_ptr first_exception;
  bool failed = false;
  CancelFunc cancel;

  void Run(const std::function<Error()>& task) {
    Error err;
    std::exception_ptr thrown;
    try {
      err = task();
    } catch (...) {
      thrown = std::current_exception();
    }
    bool first_failure = false;
    {
      std::lock_guard lock(mu);
      if ((err || thrown) && !failed) {
        failed = true;
        first_failure = true;
        first_error = err;
        first_exception = thrown;
      }
      --active;
      slot_freed.notify_all();
    }
    // Outside the lock: cancelling runs the context's callbacks, which may
    // start more tasks in this group.
    if (first_failure && cancel) cancel();
  }

  void JoinAll() {
    std::unique_lock lock(mu);
    // Joining happens without the lock, since a task needs it to finish in Run or to call Go. If A
    // starts B, the first batch holds A; once A is joined, B is in threads and the next round
    // takes it.
    while (!threads.empty()) {
      std::vector<std::thread> batch = std::move(threads);
      threads.clear();
      lock.unlock();
      for (std::thread& t : batch) t.join();
      lock.lock();
    }
  }
};

TaskGroup::TaskGroup() : state_(std::make_unique<State>()) {}

std::pair<TaskGroup, Context> TaskGroup::WithContext(const Context& parent) {
  auto [ctx, cancel] = WithCancel(parent);
  TaskGroup group;
  group.state_->cancel = std::move(cancel);
  return {std::move(group), ctx};
}

TaskGroup::TaskGroup(TaskGroup&&) noexcept = default;

TaskGroup& TaskGroup::operator=(TaskGroup&& other) noexcept {
  if (this != &other) {
    if (state_) state_->JoinAll();
    state_ = std::move(other.state_);
  }
  return *this;
}

TaskGroup::~TaskGroup() {
  // A moved-from group has no state and nothing to join.
  if (state_) state_->JoinAll();
}

void TaskGroup::SetLimit(int n) {
  std::lock_guard lock(state_->mu);
  if (state_->active > 0) {
    throw std::logic_error("errgroup: modify limit while tasks are still active");
  }
  state_->limit = n;
}

void TaskGroup::Go(std::function<Error()> task) {
  State* state = state_.get();
  std::unique_lock lock(state->mu);
  state->slot_freed.wait(lock, [&] { return state->limit < 0 || state->active < state->limit; });
  // Counted under the same lock as the check: with a limit of 2 and one task active, two
  // concurrent calls cannot both pass.
  ++state->active;
  try {
    state->threads.emplace_back([state, task = std::move(task)] { state->Run(task); });
  } catch (...) {
    // No thread started: its slot is free again.
    --state->active;
    state->slot_freed.notify_all();
    throw;
  }
}

Error TaskGroup::Wait() {
  state_->JoinAll();
  if (state_->cancel) state_->cancel();
  std::lock_guard lock(state_->mu);
  // Run stores only the first failure, so an exception found here never hides an earlier error.
  if (state_->first_exception) std::rethrow_exception(state_->first_exception);
  return state_->first_error;
}

}  // namespace norq::base
