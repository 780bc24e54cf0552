#include "base/backoff.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace norq::base {

namespace {

// Truncates toward zero as Go's conversion does; values beyond the range of
// a duration saturate instead of being undefined.
Duration FromNanos(double nanos) {
  constexpr double kLimit = 9223372036854775807.0;  // rounds to 2^63
  if (std::isnan(nanos)) return Duration(0);
  if (nanos >= kLimit) return Duration(std::numeric_limits<int64_t>::max());
  if (nanos <= -kLimit) return Duration(std::numeric_limits<int64_t>::min());
  return Duration(static_cast<int64_t>(nanos));
}

}  // namespace

ExponentialBackOff::ExponentialBackOff(const Settings& settings, NowFunc now, RandomFunc random)
    : settings_(settings), now_(std::move(now)), random_(std::move(random)) {
  if (!random_) engine_.seed(std::random_device{}());
  Reset();
}

void ExponentialBackOff::Reset() {
  current_ = settings_.InitialInterval;
  start_ = now_();
}

std::optional<Duration> ExponentialBackOff::NextBackOff() {
  if (settings_.MaxElapsedTime != Duration(0) &&
      Duration(now_() - start_) > settings_.MaxElapsedTime) {
    return std::nullopt;
  }
  Duration wait = current_;
  if (settings_.RandomizationFactor != 0) {
    double interval = static_cast<double>(current_.Nanoseconds());
    double delta = settings_.RandomizationFactor * interval;
    double low = interval - delta;
    double high = interval + delta;
    // The +1 makes the upper end reachable once truncated; rounding of the
    // product can overshoot it by a nanosecond near the top of the draw,
    // hence the clamp.
    double u = random_ ? random_() : std::uniform_real_distribution<double>(0.0, 1.0)(engine_);
    wait = std::min(FromNanos(low + u * (high - low + 1)), FromNanos(high));
  }
  double interval = static_cast<double>(current_.Nanoseconds());
  double ceiling = static_cast<double>(settings_.MaxInterval.Nanoseconds());
  if (interval >= ceiling / settings_.Multiplier) {
    current_ = settings_.MaxInterval;
  } else {
    current_ = FromNanos(interval * settings_.Multiplier);
  }
  return wait;
}

}  // namespace norq::base
