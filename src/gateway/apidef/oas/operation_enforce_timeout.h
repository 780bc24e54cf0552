// EnforceTimeout: the upstream time limit of one operation.
//
// The classic entry has a whole-second limit and, in newer definitions, an
// exact duration that takes precedence; the seconds written beside a
// duration are its ceiling, so a gateway that reads only seconds never
// cuts a request off earlier than the duration says.
//
// Thread-safety: a plain value.
#pragma once

#include "gateway/apidef/readable_duration.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef {
struct HardTimeoutMeta;
}  // namespace norq::gateway::apidef

namespace norq::gateway::apidef::oas {

struct EnforceTimeout {
  bool Enabled = false;
  reflect::GoInt Value = 0;
  ReadableDuration Duration;

  void Fill(const apidef::HardTimeoutMeta& meta);
  void ExtractTo(apidef::HardTimeoutMeta* meta) const;
};
NORQ_RECORD(EnforceTimeout, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Value, R"(bson:"value" json:"value")"),
            (Duration, R"(bson:"duration,omitempty" json:"duration,omitempty")"));
NORQ_RECORD_EXTERN(EnforceTimeout)

}  // namespace norq::gateway::apidef::oas
