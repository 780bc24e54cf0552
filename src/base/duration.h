// Go's time.Duration: a signed count of nanoseconds, with Go's text form.
//
// Thread-safety: a plain value.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace norq::base {

class Duration {
 public:
  constexpr Duration() = default;
  constexpr explicit Duration(int64_t nanos) : ns_(nanos) {}
  template <class R, class P>
  constexpr Duration(std::chrono::duration<R, P> d)  // NOLINT: implicit on purpose
      : ns_(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()) {}

  constexpr int64_t Nanoseconds() const { return ns_; }
  constexpr int64_t Milliseconds() const { return ns_ / 1000000; }
  double Seconds() const;
  constexpr std::chrono::nanoseconds Chrono() const { return std::chrono::nanoseconds(ns_); }

  // Duration.String(): "1m30s", "1.5s", "200ms", "1µs", "0s".
  std::string String() const;

  friend constexpr auto operator<=>(Duration a, Duration b) = default;
  friend constexpr Duration operator+(Duration a, Duration b) { return Duration(a.ns_ + b.ns_); }
  friend constexpr Duration operator-(Duration a, Duration b) { return Duration(a.ns_ - b.ns_); }
  friend constexpr Duration operator*(Duration a, int64_t k) { return Duration(a.ns_ * k); }
  friend constexpr Duration operator*(int64_t k, Duration a) { return Duration(a.ns_ * k); }
  friend constexpr Duration operator-(Duration a) { return Duration(-a.ns_); }

 private:
  int64_t ns_ = 0;
};

inline constexpr Duration kNanosecond{1};
inline constexpr Duration kMicrosecond{1000};
inline constexpr Duration kMillisecond{1000000};
inline constexpr Duration kSecond{1000000000};
inline constexpr Duration kMinute{60 * 1000000000LL};
inline constexpr Duration kHour{3600 * 1000000000LL};

// time.ParseDuration, with Go's error texts (`time: invalid duration "x"`,
// `time: missing unit in duration "1"`, `time: unknown unit "y" in duration "1y"`).
Error ParseDuration(std::string_view text, Duration* out);

}  // namespace norq::base
