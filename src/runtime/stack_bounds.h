// The bounds of the stack the calling thread runs on right now. A thread
// that switches to a stack of its own making (a task fiber) says so here,
// so that code which checks how much stack is left (the JSON walks) measures
// the fiber's stack rather than the thread's.
//
// Thread-safety: the bounds belong to the calling thread.
#pragma once

#include <cstddef>

namespace norq::runtime {

struct StackBounds {
  const void* bottom = nullptr;  // lowest address; null: the thread's own stack
  std::size_t size = 0;
};

// The bounds set last on this thread (null bottom: none set).
StackBounds CurrentStackBounds();
// Sets them and returns the previous ones, for the caller to restore.
StackBounds SetCurrentStackBounds(StackBounds bounds);

}  // namespace norq::runtime
