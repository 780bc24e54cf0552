#include "runtime/work_feed.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "runtime/blocking_region.h"

namespace norq::runtime {

// What the owner and the tasks share; tasks that start after the owner's
// last Wait still hold it, but find nothing queued. A task decides to end
// under the same lock under which Add decides whether to start one, so no
// piece is left queued with no task to take it.
struct WorkFeed::State {
  explicit State(std::size_t limit) : limit(limit) {}

  const std::size_t limit;
  std::mutex mu;
  std::condition_variable idle;
  std::deque<std::pair<std::size_t, std::function<void()>>> queue;
  std::size_t added = 0;
  std::size_t submitted = 0;  // tasks submitted and not yet ended
  std::size_t active = 0;     // of those, the ones that started
  std::size_t failedIndex = 0;
  std::exception_ptr failure;

  // Runs queued pieces until none is left; a task then ends, under the
  // lock.
  void Drain(bool task) {
    std::unique_lock lock(mu);
    if (task) ++active;
    for (;;) {
      if (queue.empty()) {
        if (task) {
          --submitted;
          if (--active == 0) idle.notify_all();
        }
        return;
      }
      auto [index, piece] = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      try {
        piece();
      } catch (...) {
        std::lock_guard failed(mu);
        if (!failure || index < failedIndex) {
          failure = std::current_exception();
          failedIndex = index;
        }
      }
      // Given up before the lock is taken again: a piece may own much.
      piece = nullptr;
      lock.lock();
    }
  }
};

WorkFeed::WorkFeed(Scheduler& scheduler, std::size_t limit)
    : scheduler_(scheduler), state_(std::make_shared<State>(limit)) {}

WorkFeed::~WorkFeed() {
  try {
    Wait();
  } catch (...) {
    // The owner that wanted the failure called Wait itself.
  }
}

void WorkFeed::Add(std::function<void()> piece) {
  std::unique_lock lock(state_->mu);
  state_->queue.emplace_back(state_->added++, std::move(piece));
  if (state_->submitted >= state_->limit || state_->limit <= 1) return;
  ++state_->submitted;
  lock.unlock();
  std::vector<Scheduler::Task> task{[state = state_] { state->Drain(true); }};
  try {
    scheduler_.Submit(scheduler_.Next(), task);
  } catch (...) {
    // No task started: the pieces wait for Wait or a later task.
    lock.lock();
    --state_->submitted;
    throw;
  }
}

void WorkFeed::Wait() {
  // The caller never waits for a task that has not started: one that
  // starts later finds the queue empty.
  state_->Drain(false);
  std::unique_lock lock(state_->mu);
  if (state_->active > 0) {
    lock.unlock();
    BlockingRegion region;
    lock.lock();
    state_->idle.wait(lock, [&] { return state_->active == 0; });
  }
  std::exception_ptr failure = std::exchange(state_->failure, nullptr);
  lock.unlock();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace norq::runtime
