// RateLimitSmoothing: the settings by which a gateway raises or lowers a
// key's rate allowance in steps instead of cutting requests at once; carried
// by policies, rate limits and sessions under the key "smoothing".
//
// The checks take the record by pointer because carriers hold it as an
// optional value and an absent record is a valid (disabled) answer.
//
// Thread-safety: a plain value; the checks only read.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef {

struct RateLimitSmoothing {
  bool Enabled = false;
  int64_t Threshold = 0;
  double Trigger = 0;
  int64_t Step = 0;
  int64_t Delay = 0;

  // The JSON encoder's omitzero test: a disabled record counts as zero, so
  // carriers that omit zero values leave its other settings out.
  bool IsZero() const { return !Enabled; }
};
NORQ_RECORD(RateLimitSmoothing, "apidef", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Threshold, R"(bson:"threshold" json:"threshold")"),
            (Trigger, R"(bson:"trigger" json:"trigger")"), (Step, R"(bson:"step" json:"step")"),
            (Delay, R"(bson:"delay" json:"delay")"));
NORQ_RECORD_EXTERN(RateLimitSmoothing)

// Why the settings cannot be used, or nil when they can. s may be null.
base::Error Err(const RateLimitSmoothing* s);
// True when Err gives none.
bool Valid(const RateLimitSmoothing* s);
// True when s is null or not enabled.
bool IsZero(const RateLimitSmoothing* s);

}  // namespace norq::gateway::apidef
