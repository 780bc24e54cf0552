#include "runtime/task_fiber.h"

#include <deque>
#include <mutex>
#include <new>
#include <vector>

#include "runtime/stack_bounds.h"
#include "runtime/task_stack.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace norq::runtime {

namespace {

namespace bc = boost::context;

// Done fibers a thread keeps, and how many move between it and the shared
// pool at once.
constexpr std::size_t kCachedFibers = 64;
constexpr std::size_t kBatch = kCachedFibers / 2;
// A pooled fiber unused this long is freed. Making and freeing stacks
// costs system calls and, for the unmapping, a shoot-down of every CPU's
// address cache, so a busy server must not churn them; an idle one should
// still give back what a burst left.
constexpr auto kPoolIdleTime = std::chrono::seconds(10);

thread_local TaskFiber* current_fiber = nullptr;
// Plain arrays, so that reaching them costs no thread-local guard; a
// scheduler thread drains its cache before it ends.
thread_local TaskFiber* cached[kCachedFibers];
thread_local std::size_t cached_count = 0;

// Fibers that overflowed a thread's cache, the most recently used last.
struct Pooled {
  TaskFiber* fiber;
  std::chrono::steady_clock::time_point since;
};
// Never destroyed: scheduler threads may still trade fibers while statics
// are torn down, and the pooled fibers stay reachable to the end.
std::mutex& pool_mu = *new std::mutex;
std::deque<Pooled>& pool = *new std::deque<Pooled>;

// Takes the fibers of pool unused for the idle time; the caller holds
// pool_mu and frees them after it let go.
void TakeStale(std::vector<TaskFiber*>* stale, std::chrono::steady_clock::time_point now) {
  while (!pool.empty() && now - pool.front().since > kPoolIdleTime) {
    stale->push_back(pool.front().fiber);
    pool.pop_front();
  }
}

// Tells AddressSanitizer that the thread leaves the stack it runs on for
// [bottom, bottom + size); *save keeps what it needs to come back.
void StartSwitch([[maybe_unused]] void** save, [[maybe_unused]] const void* bottom,
                 [[maybe_unused]] std::size_t size) {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_start_switch_fiber(save, bottom, size);
#endif
}

// Tells AddressSanitizer that the thread arrived back on the stack it left
// with save; *bottom and *size get the bounds of the stack it came from.
void FinishSwitch([[maybe_unused]] void* save, [[maybe_unused]] const void** bottom,
                  [[maybe_unused]] std::size_t* size) {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_finish_switch_fiber(save, bottom, size);
#endif
}

void TsanSwitchTo([[maybe_unused]] void* fiber) {
#if defined(__SANITIZE_THREAD__)
  __tsan_switch_to_fiber(fiber, 0);
#endif
}

}  // namespace

// Allocates with a guard page, and notes the bounds for the sanitizers.
struct TaskFiber::Stack {
  TaskStack inner;
  TaskFiber* owner;

  bc::stack_context allocate() {
    bc::stack_context sc = inner.allocate();
    owner->stack_bottom_ = static_cast<char*>(sc.sp) - sc.size;
    owner->stack_bytes_ = sc.size;
    return sc;
  }
  void deallocate(bc::stack_context& sc) noexcept { inner.deallocate(sc); }
};

TaskFiber::TaskFiber(std::size_t stack_size) : stack_size_(stack_size) {
  // The stack first: when it cannot be had, nothing else is left behind.
  fiber_ = bc::fiber(std::allocator_arg, Stack{TaskStack(stack_size), this},
                     [this](bc::fiber&& back) { return Body(std::move(back)); });
#if defined(__SANITIZE_THREAD__)
  tsan_fiber_ = __tsan_create_fiber(0);
#endif
}

TaskFiber::~TaskFiber() {
  // Ends the loop of Body, which unwinds nothing: it waits between tasks.
  done_ = true;
  Run();
#if defined(__SANITIZE_THREAD__)
  __tsan_destroy_fiber(tsan_fiber_);
#endif
}

TaskFiber* TaskFiber::Take(std::function<void()>& task, std::size_t stack_size) {
  if (cached_count == 0) Refill();
  TaskFiber* f = nullptr;
  while (f == nullptr && cached_count > 0) {
    f = cached[--cached_count];
    if (f->stack_size_ != stack_size) {
      delete f;
      f = nullptr;
    }
  }
  if (f == nullptr) {
    try {
      f = new TaskFiber(stack_size);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  f->task_ = std::move(task);
  return f;
}

void TaskFiber::Refill() {
  std::vector<TaskFiber*> stale;
  {
    std::lock_guard lock(pool_mu);
    TakeStale(&stale, std::chrono::steady_clock::now());
    while (cached_count < kBatch && !pool.empty()) {
      cached[cached_count++] = pool.back().fiber;
      pool.pop_back();
    }
  }
  for (TaskFiber* f : stale) delete f;
}

void TaskFiber::Spill() {
  const auto now = std::chrono::steady_clock::now();
  std::vector<TaskFiber*> stale;
  {
    std::lock_guard lock(pool_mu);
    for (std::size_t i = 0; i < kBatch; ++i) pool.push_back({cached[--cached_count], now});
    TakeStale(&stale, now);
  }
  for (TaskFiber* f : stale) delete f;
}

void TaskFiber::Give(TaskFiber* fiber) {
  if (cached_count == kCachedFibers) Spill();
  cached[cached_count++] = fiber;
}

void TaskFiber::DrainCache() {
  while (cached_count > 0) delete cached[--cached_count];
}

TaskFiber* TaskFiber::Current() { return current_fiber; }

bool TaskFiber::Run() {
  TaskFiber* outer = current_fiber;
  current_fiber = this;
#if defined(__SANITIZE_THREAD__)
  tsan_back_ = __tsan_get_current_fiber();
#endif
  void* save = nullptr;
  // Stack checks (the JSON walks) must measure this fiber's stack.
  StackBounds thread_stack = SetCurrentStackBounds({stack_bottom_, stack_bytes_});
  StartSwitch(&save, stack_bottom_, stack_bytes_);
  TsanSwitchTo(tsan_fiber_);
  fiber_ = std::move(fiber_).resume();
  FinishSwitch(save, nullptr, nullptr);
  SetCurrentStackBounds(thread_stack);
  if (!fiber_) TsanSwitchTo(tsan_back_);
  current_fiber = outer;
  return !fiber_ || task_ == nullptr;
}

void TaskFiber::Suspend() { SwitchOut(); }

void TaskFiber::SwitchOut() {
  void* save = nullptr;
  StartSwitch(&save, back_bottom_, back_bytes_);
  TsanSwitchTo(tsan_back_);
  back_ = std::move(back_).resume();
  // Perhaps on another thread, whose stack is the one to go back to.
  FinishSwitch(save, &back_bottom_, &back_bytes_);
}

bc::fiber TaskFiber::Body(bc::fiber&& back) {
  back_ = std::move(back);
  FinishSwitch(nullptr, &back_bottom_, &back_bytes_);
  while (!done_) {
    task_();
    task_ = nullptr;
    SwitchOut();
  }
  // This stack is left for good. ThreadSanitizer is told on the other side
  // (Run), once the frames above have returned on this fiber's account.
  StartSwitch(nullptr, back_bottom_, back_bytes_);
  return std::move(back_);
}

}  // namespace norq::runtime
