// Test support: a fully populated API definition, the same value the Go
// reference program builds (fullAPIDefinition in
// tools/gatewaymodels/models/apidef.go), assembled from the nested records'
// own fixtures. Change both sides together.
//
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <string>

#include "base/time.h"
#include "gateway/apidef/api_definition.h"
#include "gateway/apidef/testing_full_auth.h"
#include "gateway/apidef/testing_full_graphql.h"
#include "gateway/apidef/testing_full_proxy.h"
#include "gateway/apidef/testing_full_versions.h"
#include "persistent/model/object_id.h"

namespace norq::gateway::apidef::testing {

APIDefinition FullAPIDefinition();

}  // namespace norq::gateway::apidef::testing
