// A check of the calling thread's remaining stack, for the recursive walks
// of the encoder and decoder.
//
// Go's goroutine stacks grow, so its encoding/json recurses as deep as a
// document nests (the syntax check stops at 10000 levels). Our worker
// threads have small fixed stacks, where that depth would overflow; the
// walks instead stop with an error once less than a safety margin of stack
// is left, and otherwise behave exactly as Go's.
//
// Thread-safety: safe from any thread; the bounds are cached per thread.
#pragma once

#include "base/error.h"

namespace norq::encoding::json {

// The error a walk returns when the stack runs low: "json: exceeded max
// depth".
extern const base::Error ErrExceededMaxDepth;

// Whether the calling thread has less than the margin of stack left.
bool StackLow();

}  // namespace norq::encoding::json
