#include "runtime/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/blocking_region.h"

namespace norq::runtime {

namespace {

// What the caller and its helpers share; helpers that start after the
// caller returned still hold it, but never call body then.
struct Range {
  Range(std::size_t n, const std::function<void(std::size_t)>* body) : n(n), body(body) {}

  const std::size_t n;
  const std::function<void(std::size_t)>* const body;
  std::atomic<std::size_t> next{0};

  std::mutex mu;
  std::condition_variable done;
  // Helpers inside Work: each joins before it takes an index, so once the
  // range is exhausted and none is active, body is never called again.
  std::size_t active = 0;
  std::size_t failedIndex = 0;
  std::exception_ptr failure;

  void Work() {
    for (std::size_t i = next.fetch_add(1); i < n; i = next.fetch_add(1)) {
      try {
        (*body)(i);
      } catch (...) {
        std::lock_guard lock(mu);
        if (!failure || i < failedIndex) {
          failure = std::current_exception();
          failedIndex = i;
        }
      }
    }
  }

  void Help() {
    {
      std::lock_guard lock(mu);
      ++active;
    }
    Work();
    std::lock_guard lock(mu);
    if (--active == 0) done.notify_all();
  }
};

}  // namespace

void ParallelFor(Scheduler& scheduler, std::size_t n, std::size_t limit,
                 const std::function<void(std::size_t)>& body) {
  const std::size_t helpers = std::min(n, limit) > 1 ? std::min(n, limit) - 1 : 0;
  auto range = std::make_shared<Range>(n, &body);
  for (std::size_t h = 0; h < helpers; ++h) {
    std::vector<Scheduler::Task> task{[range] { range->Help(); }};
    scheduler.Submit(scheduler.Next(), task);
  }
  range->Work();
  std::unique_lock lock(range->mu);
  if (range->active > 0) {
    lock.unlock();
    BlockingRegion region;
    lock.lock();
    range->done.wait(lock, [&] { return range->active == 0; });
  }
  // Taken out of the range, so that a helper starting late and dropping
  // the range last never destroys the exception the caller is handling.
  std::exception_ptr failure = std::move(range->failure);
  lock.unlock();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace norq::runtime
