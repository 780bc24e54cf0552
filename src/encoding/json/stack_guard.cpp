#include "encoding/json/stack_guard.h"

#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "runtime/stack_bounds.h"

namespace norq::encoding::json {

namespace {

// Enough for the deepest non-recursive work done between two checks
// (number parsing, a hook, the sanitizers' larger frames).
constexpr uintptr_t kMargin = 64 * 1024;

uintptr_t StackLimit() {
  thread_local uintptr_t limit = [] {
    pthread_attr_t attr;
    void* lo = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return uintptr_t(0);
    pthread_attr_getstack(&attr, &lo, &size);
    pthread_attr_destroy(&attr);
    return reinterpret_cast<uintptr_t>(lo) + kMargin;
  }();
  return limit;
}

}  // namespace

const base::Error ErrExceededMaxDepth = base::New("json: exceeded max depth");

bool StackLow() {
  auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  // A task fiber runs on a stack of its own, far from the thread's.
  if (runtime::StackBounds fiber = runtime::CurrentStackBounds(); fiber.bottom) {
    return here < reinterpret_cast<uintptr_t>(fiber.bottom) + kMargin;
  }
  return here < StackLimit();
}

}  // namespace norq::encoding::json
