#include "runtime/freed_memory.h"

#include <malloc.h>

#include <atomic>
#include <system_error>
#include <thread>

namespace norq::runtime {

namespace {

// No release running, one running, or one running with another pass asked for.
enum : int { kIdle = 0, kRunning = 1, kRunningAgain = 2 };
std::atomic<int> releaseState{kIdle};

void ReleaseLoop() {
  do {
    malloc_trim(0);
  } while (releaseState.fetch_sub(1, std::memory_order_acq_rel) == kRunningAgain);
}

}  // namespace

void ReturnFreedMemorySoon() {
  int state = releaseState.load(std::memory_order_acquire);
  for (;;) {
    if (state == kRunningAgain) return;
    if (releaseState.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel)) break;
  }
  if (state != kIdle) return;
  try {
    std::thread(ReleaseLoop).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the memory stays with the allocator, as before.
    releaseState.store(kIdle, std::memory_order_release);
  }
}

}  // namespace norq::runtime
