// The back-off state of one retry loop, made from its settings.
//
// Thread-safety: each call makes a new, unshared state.
#pragma once

#include "base/backoff.h"
#include "retry/config.h"

namespace norq::retry {

// A fresh state: current interval InitialInterval, elapsed time counted
// from now. now and random replace the clock and the random source (tests).
base::ExponentialBackOff createBackoff(
    const Config& config,
    base::ExponentialBackOff::NowFunc now = base::ExponentialBackOff::Clock::now,
    base::ExponentialBackOff::RandomFunc random = nullptr);

}  // namespace norq::retry
