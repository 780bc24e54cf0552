// Test support: the fully populated policy and session and the access-right
// edge cases, built exactly as the Go golden program builds them
// (fullPolicy, fullSession and limitEdges in
// tools/gatewaymodels/models/user.go).
#pragma once

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/time.h"
#include "gateway/user/access_definition.h"
#include "gateway/user/policy.h"
#include "gateway/user/session_state.h"
#include "persistent/model/object_id.h"
#include "reflect/dynamic.h"

namespace norq::gateway::user::testing {

using apidef::RateLimitSmoothing;
using reflect::Dynamic;
using reflect::Map;
using reflect::Ptr;
using reflect::Slice;

Ptr<RateLimitSmoothing> FullSmoothing();

RateLimit Limit(double rate, double per);

AccessDefinition FullAccessDefinition();

Policy FullPolicy();

SessionState FullSession();

}  // namespace norq::gateway::user::testing
