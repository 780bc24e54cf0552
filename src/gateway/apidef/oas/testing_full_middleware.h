// Test support: a fully populated global middleware block and operation,
// the same values the Go reference program builds (fullGlobal and
// fullOperation in tools/oasgolden), so that golden tests compare the two
// encodings byte for byte. Change both sides together.
//
// Thread-safety: pure functions.
#pragma once

#include "gateway/apidef/oas/middleware.h"

namespace norq::gateway::apidef::oas::testing {

Global FullGlobal();

Operation FullOperation();

}  // namespace norq::gateway::apidef::oas::testing
