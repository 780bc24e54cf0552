/*
 * Converts between whole seconds and nanosecond durations, checking the range by division so that
 * the multiplication cannot overflow.
 */
#include "gateway/apidef/oas/duration_seconds.h"

namespace norq::gateway::apidef::oas {

namespace {
constexpr int64_t kSecond = 1000000000;
}  // namespace

ReadableDuration durationFromSeconds(int64_t s) {
  // The limit is 9223372036, so 9223372037 seconds is clamped.
  if (s > INT64_MAX / kSecond) return ReadableDuration(INT64_MAX);
  if (s < INT64_MIN / kSecond) return ReadableDuration(INT64_MIN);
  return ReadableDuration(s * kSecond);
}

int64_t floorSeconds(ReadableDuration d) { return int64_t(d.Seconds()); }

}  // namespace norq::gateway::apidef::oas
