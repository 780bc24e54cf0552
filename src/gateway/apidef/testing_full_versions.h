// Test support: fully populated version records, the same values the Go
// reference program builds (fullVersionDefinition, fullVersionData and the
// helpers beside them in tools/gatewaymodels/models/apidef_versions.go), so
// that golden tests can compare the two encodings byte for byte. Change
// both sides together.
//
// Thread-safety: pure functions.
#pragma once

#include <string>

#include "gateway/apidef/endpoints.h"
#include "gateway/apidef/versions.h"

namespace norq::gateway::apidef::testing {

Map<std::string, Dynamic> FullAnyMap();

StringRegexMap FullStringRegexMap(std::string pattern);

ExtendedPathsSet FullExtendedPathsSet();

VersionInfo FullVersionInfo();

VersionDefinition FullVersionDefinition();

VersionData FullVersionData();

}  // namespace norq::gateway::apidef::testing
