// ResponseFlag: the classification a gateway gives a failed request (for
// example an upstream time-out); error overrides match on it.
//
// Thread-safety: a plain value.
#pragma once

#include <string>

#include "reflect/describe.h"

namespace norq::gateway::internal::errors {

struct ResponseFlag : std::string {
  using std::string::string;
  // The flag's own text.
  const std::string& String() const { return *this; }
};
NORQ_NAMED(ResponseFlag, "errors", "ResponseFlag");

}  // namespace norq::gateway::internal::errors
