// The settings of a retry loop's exponential back-off.
//
// Thread-safety: a plain value.
#pragma once

#include "base/duration.h"

namespace norq::retry {

struct Config {
  base::Duration InitialInterval;
  base::Duration MaxInterval;
  base::Duration MaxElapsedTime;  // 0: no limit
  double RandomizationFactor = 0;
  double Multiplier = 0;
};

// 1 second, 120 seconds, no elapsed-time limit, ±25 %, doubling.
Config DefaultConfig();

}  // namespace norq::retry
