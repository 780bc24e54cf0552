/*
 * Keeps per-thread stack bounds that TaskFiber::Run swaps around each resume, so a nested run
 * restores the outer fiber's.
 */
#include "runtime/stack_bounds.h"

namespace norq::runtime {
namespace {

thread_local StackBounds current;

}  // namespace

StackBounds CurrentStackBounds() { return current; }

StackBounds SetCurrentStackBounds(StackBounds bounds) {
  StackBounds previous = current;
  current = bounds;
  return previous;
}

}  // namespace norq::runtime
