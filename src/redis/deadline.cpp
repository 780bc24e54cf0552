/*
 * Turns a relative time-out into a point on the monotonic clock and keeps the earlier deadline.
 */
#include "redis/deadline.h"

#include <algorithm>

namespace norq::redis {

Deadline Bound(Deadline deadline, base::Duration timeout) {
  if (timeout.Nanoseconds() <= 0) return deadline;
  Deadline own = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout.Chrono());
  return std::min(deadline, own);
}

}  // namespace norq::redis
