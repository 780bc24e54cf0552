// Test support: a fully populated authentication block, the same value
// the Go reference program builds (fullAuthentication in
// tools/oasgolden/authentication.go), so that the golden test compares the
// two encodings byte for byte. Change both sides together.
//
// Thread-safety: pure functions.
#pragma once

#include "gateway/apidef/oas/authentication.h"

namespace norq::gateway::apidef::oas::testing {

Authentication FullAuthentication();

}  // namespace norq::gateway::apidef::oas::testing
