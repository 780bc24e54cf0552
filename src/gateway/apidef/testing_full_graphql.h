// Test support: fully populated GraphQL settings and error overrides, the
// same values that the Go golden program builds (fullGraphQLConfig and
// fullErrorOverridesMap in tools/gatewaymodels/models/apidef_graphql.go).
// Every field is set, so a field missing on either side shows up as a
// difference in the goldens.
//
// Thread-safety: each call builds a fresh value.
#pragma once

#include <string>

#include "base/time.h"
#include "encoding/json/raw_message.h"
#include "gateway/apidef/error_overrides.h"
#include "gateway/apidef/graphql.h"

namespace norq::gateway::apidef::testing {

GraphQLConfig FullGraphQLConfig();

ErrorOverridesMap FullErrorOverridesMap();

}  // namespace norq::gateway::apidef::testing
