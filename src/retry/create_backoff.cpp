/*
 * Copies a Config field by field into the settings of base::ExponentialBackOff and builds the
 * state from them. A setting added to Config has no effect on the waits until it is copied here
 * too.
 */
#include "retry/create_backoff.h"

namespace norq::retry {

base::ExponentialBackOff createBackoff(const Config& config, base::ExponentialBackOff::NowFunc now,
                                       base::ExponentialBackOff::RandomFunc random) {
  base::ExponentialBackOff::Settings settings{
      .InitialInterval = config.InitialInterval,
      .MaxInterval = config.MaxInterval,
      .MaxElapsedTime = config.MaxElapsedTime,
      .RandomizationFactor = config.RandomizationFactor,
      .Multiplier = config.Multiplier,
  };
  return base::ExponentialBackOff(settings, std::move(now), std::move(random));
}

}  // namespace norq::retry
