// Test support: a fully populated upstream section, the same value the Go
// reference program builds (the "upstream_full.json" golden of
// tools/oasgolden/upstream.go), so that golden tests compare the two
// encodings byte for byte. Change both sides together.
//
// Thread-safety: pure functions.
#pragma once

#include "gateway/apidef/oas/upstream.h"

namespace norq::gateway::apidef::oas::testing {

Upstream FullUpstream();

}  // namespace norq::gateway::apidef::oas::testing
