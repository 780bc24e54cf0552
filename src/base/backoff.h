// Exponential back-off state: the next wait between attempts of an
// operation, growing by a multiplier up to a ceiling, randomised around the
// current interval, and optionally ending after a total elapsed time.
//
// The wait is drawn uniformly from I·(1 − r) to I·(1 + r) nanoseconds, the
// upper end included, where I is the current interval and r the
// randomisation factor; I then grows to I·Multiplier, or to MaxInterval once
// I has reached MaxInterval / Multiplier. With MaxElapsedTime not zero the
// answer is "stop" (nullopt) once more than that has passed since the state
// was made or last reset.
//
// Thread-safety: not safe for concurrent use; each retry loop owns its own.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <random>

#include "base/duration.h"

namespace norq::base {

class ExponentialBackOff {
 public:
  using Clock = std::chrono::steady_clock;
  // Sources of the current time and of random numbers uniform in [0, 1);
  // tests pass their own.
  using NowFunc = std::function<Clock::time_point()>;
  using RandomFunc = std::function<double()>;

  struct Settings {
    Duration InitialInterval;
    Duration MaxInterval;
    Duration MaxElapsedTime;  // 0: no limit
    double RandomizationFactor = 0;
    double Multiplier = 1;
  };

  explicit ExponentialBackOff(const Settings& settings, NowFunc now = Clock::now,
                              RandomFunc random = nullptr);

  // The next wait, or nullopt for "stop".
  std::optional<Duration> NextBackOff();

  // Back to the initial interval, elapsed time counted from now.
  void Reset();

  Duration CurrentInterval() const { return current_; }

 private:
  const Settings settings_;
  const NowFunc now_;
  const RandomFunc random_;
  std::mt19937_64 engine_;  // used when no random source was given
  Duration current_;
  Clock::time_point start_;
};

}  // namespace norq::base
