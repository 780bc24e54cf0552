// ParallelFor: runs a loop body for every index of a range on several
// processors at once, for work that one request does alone but that splits
// into independent pieces (loading an organisation's documents).
//
// The calling thread takes part, and at most limit - 1 tasks of the
// scheduler help it, each taking the next index not yet taken. The caller
// never waits for a helper that has not started: when every processor is
// busy it does the whole range itself, and the helpers that start later
// find nothing left. Its wait for the helpers still running sits in a
// blocking region, so that a task waiting here hands its processor on.
//
// Thread-safety: body is called from several threads at once, each index
// once; it must be safe for that. Any thread may call ParallelFor, also a
// task of the same scheduler.
#pragma once

#include <cstddef>
#include <functional>

#include "runtime/scheduler.h"

namespace norq::runtime {

// Calls body(i) for every i in [0, n) and returns when every call has
// returned. When calls throw, the exception of the lowest index is
// rethrown then; the other indices still run. A limit of 0 or 1 runs the
// range on the calling thread alone.
void ParallelFor(Scheduler& scheduler, std::size_t n, std::size_t limit,
                 const std::function<void(std::size_t)>& body);

}  // namespace norq::runtime
