// Test support: fully populated server, event handler, error override and
// info values, the same values the Go reference program builds
// (fullServer, fullEventHandlers, fullErrorOverrides, fullInfo in
// tools/oasgolden/server.go and root.go), so that golden tests compare the
// two encodings byte for byte. Change both sides together.
//
// Thread-safety: pure functions.
#pragma once

#include "gateway/apidef/oas/error_overrides.h"
#include "gateway/apidef/oas/event.h"
#include "gateway/apidef/oas/root.h"
#include "gateway/apidef/oas/server.h"

namespace norq::gateway::apidef::oas::testing {

EventHandlers FullEventHandlers();
Server FullServer();
ErrorOverrides FullErrorOverrides();
Info FullInfo();

}  // namespace norq::gateway::apidef::oas::testing
