// The API-wide rate limit of a definition (key "global_rate_limit").
//
// Thread-safety: a plain value, written before it is shared.
#pragma once

#include <cstdint>
#include <string>

#include "reflect/describe.h"

namespace norq::gateway::apidef {

struct GlobalRateLimit {
  bool Disabled = false;
  double Rate = 0;
  double Per = 0;
};
NORQ_RECORD(GlobalRateLimit, "apidef", (Disabled, R"(bson:"disabled" json:"disabled")"),
            (Rate, R"(bson:"rate" json:"rate")"), (Per, R"(bson:"per" json:"per")"));
NORQ_RECORD_EXTERN(GlobalRateLimit)

}  // namespace norq::gateway::apidef
