// Deadlines of client operations: points on the monotonic clock.
//
// Every wait of the client (dial, write, read, a free pooled connection) is
// bounded by the earlier of the caller's deadline and the client's own
// time-out for that step.
//
// Thread-safety: plain values.
#pragma once

#include <chrono>

#include "base/duration.h"

namespace norq::redis {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

inline constexpr Deadline kNoDeadline = Deadline::max();

// The earlier of deadline and now + timeout; a timeout of zero or less adds
// no bound of its own.
Deadline Bound(Deadline deadline, base::Duration timeout);

}  // namespace norq::redis
