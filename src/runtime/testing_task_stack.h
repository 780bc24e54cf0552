// RunOnTaskStack: runs a function on a thread whose stack is as small as a
// request task's, for the tests of walks that must stop before the stack
// runs out. A walk that recurses without checking overflows there, and the
// test process ends.
//
// Thread-safety: each call runs its function on a thread of its own and
// waits for it.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace norq::runtime::testing {

// The stack of a request task (Scheduler::kDefaultStackSize).
inline constexpr std::size_t kTaskStackBytes = 256 * 1024;

// Runs f on a new thread with a stack of stack_bytes and waits for it to
// end; false when the thread could not be made.
inline bool RunOnTaskStack(std::function<void()> f, std::size_t stack_bytes = kTaskStackBytes) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        (*static_cast<std::function<void()>*>(arg))();
        return nullptr;
      },
      &f);
  pthread_attr_destroy(&attr);
  if (rc != 0) return false;
  pthread_join(thread, nullptr);
  return true;
}

}  // namespace norq::runtime::testing
