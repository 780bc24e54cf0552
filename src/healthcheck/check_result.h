// The outcome of one health check and the statuses it may report.
//
// Thread-safety: plain values.
#pragma once

#include <string>

#include "base/error.h"
#include "base/time.h"
#include "reflect/describe.h"

namespace norq::healthcheck {

using HealthStatus = std::string;
inline constexpr char kStatusPass[] = "pass";
inline constexpr char kStatusWarn[] = "warn";
inline constexpr char kStatusFail[] = "fail";

struct CheckResult {
  std::string Name;
  HealthStatus Status;
  base::Time ObservationTS;
  // Why the probe failed, for the process's own use; the report carries
  // the status alone, so this is no part of the record's JSON.
  base::Error Err;
};
NORQ_RECORD(CheckResult, "healthcheck", (Name, R"(json:"name")"), (Status, R"(json:"status")"),
            (ObservationTS, R"(json:"observation_ts")"));

}  // namespace norq::healthcheck
