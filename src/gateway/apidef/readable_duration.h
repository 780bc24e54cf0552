// ReadableDuration: a signed count of nanoseconds that the JSON form writes
// as quoted unit text ("1m30s", "1ms1µs", "-1s500ms") and the document
// form as the plain integer.
//
// Reading is lenient on purpose: stored definitions carry hand-written
// durations, and one that does not parse reads as 0 instead of failing the
// whole definition (the text is logged at debug level so it can be found).
//
// Thread-safety: a plain value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef {

struct ReadableDuration {
  using norq_base = int64_t;

  int64_t ns = 0;

  ReadableDuration() = default;
  explicit ReadableDuration(int64_t nanos) : ns(nanos) {}

  base::Error MarshalJSON(std::string* out) const;
  // Fails only with "error while parsing duration" when data is not a
  // quoted string, leaving the value as it was.
  base::Error UnmarshalJSON(std::string_view data);

  // Whole seconds, rounded down and up.
  double Seconds() const;
  double SecondsCeil() const;
  // Truncated toward zero.
  int64_t Milliseconds() const { return ns / 1000000; }
  int64_t Microseconds() const { return ns / 1000; }
  int64_t Nanoseconds() const { return ns; }

  friend bool operator==(ReadableDuration a, ReadableDuration b) { return a.ns == b.ns; }
};
NORQ_NAMED(ReadableDuration, "apidef", "ReadableDuration");

// The unit text of a duration: "0s", "2h", "1h5s", "-1s500ms".
std::string FormatReadableDuration(int64_t ns);

}  // namespace norq::gateway::apidef
