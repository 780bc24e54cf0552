/*
 * Supplies the default back-off settings; before randomisation they give waits of 1, 2, 4 up to 64
 * seconds, then 120 for each later one.
 */
#include "retry/config.h"

namespace norq::retry {

Config DefaultConfig() {
  return Config{
      .InitialInterval = base::kSecond,
      .MaxInterval = base::kSecond * 120,
      .MaxElapsedTime = base::Duration(0),
      .RandomizationFactor = 0.25,
      .Multiplier = 2.0,
  };
}

}  // namespace norq::retry
