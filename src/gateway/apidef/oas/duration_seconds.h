// Whole seconds of the classic definition as the extension's durations,
// and back.
//
// Thread-safety: pure functions.
#pragma once

#include <cstdint>

#include "gateway/apidef/readable_duration.h"

namespace norq::gateway::apidef::oas {

// s seconds; beyond about 292 years, where the nanosecond count would
// overflow, the duration is clamped instead of wrapping around.
ReadableDuration durationFromSeconds(int64_t s);

// The whole seconds of d, rounded down (toward minus infinity).
int64_t floorSeconds(ReadableDuration d);

}  // namespace norq::gateway::apidef::oas
