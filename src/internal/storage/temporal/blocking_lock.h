// Taking a mutex that another task may hold across a wait on Redis (a
// manager's Connect waits for Redis without limit), inside a blocking
// region, so the scheduler can hand the thread's other work on meanwhile.
//
// Thread-safety: as std::mutex.
#pragma once

#include <mutex>

#include "runtime/blocking_region.h"

namespace norq::internal::storage::temporal {

inline std::unique_lock<std::mutex> LockBlocking(std::mutex& mu) {
  std::unique_lock<std::mutex> lock(mu, std::try_to_lock);
  if (!lock.owns_lock()) {
    runtime::BlockingRegion region;
    lock.lock();
  }
  return lock;
}

}  // namespace norq::internal::storage::temporal
