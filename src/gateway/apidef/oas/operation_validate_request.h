// ValidateRequest: validation of an operation's requests against the
// document, and the status code of the error response.
//
// Thread-safety: a plain value.
#pragma once

#include "reflect/describe.h"

namespace norq::gateway::apidef::oas {

struct ValidateRequest {
  bool Enabled = false;
  reflect::GoInt ErrorResponseCode = 0;
};
NORQ_RECORD(ValidateRequest, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (ErrorResponseCode,
             R"(bson:"errorResponseCode,omitempty" json:"errorResponseCode,omitempty")"));
NORQ_RECORD_EXTERN(ValidateRequest)

}  // namespace norq::gateway::apidef::oas
