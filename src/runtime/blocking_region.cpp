/*
 * Counts nested regions per thread and calls the thread's hooks only when the outermost region
 * begins and ends.
 */
#include "runtime/blocking_region.h"

namespace norq::runtime {
namespace {

thread_local BlockingHooks* thread_hooks = nullptr;
thread_local int depth = 0;

}  // namespace

void SetThreadBlockingHooks(BlockingHooks* hooks) { thread_hooks = hooks; }

bool InBlockingRegion() { return depth > 0; }

// The old depth decides: at 0 the region takes the thread's hooks, deeper ones get nullptr.
// Keeping the pointer sends LeaveBlocking to the hooks that got EnterBlocking, even if the
// thread's hooks are changed in between.
BlockingRegion::BlockingRegion() : hooks_(depth++ == 0 ? thread_hooks : nullptr) {
  if (hooks_ != nullptr) hooks_->EnterBlocking();
}

BlockingRegion::~BlockingRegion() {
  --depth;
  if (hooks_ != nullptr) hooks_->LeaveBlocking();
}

}  // namespace norq::runtime
