// The main version of a classic definition in OpenAPI form: the entry of
// VersionData.Versions under the empty name, which holds the version-level
// settings (global headers, size limit, timeout, case handling) and the
// per-endpoint lists.
//
// Thread-safety: touches only the definition it is given.
#pragma once

namespace norq::gateway::apidef {
struct APIDefinition;
struct VersionInfo;
}  // namespace norq::gateway::apidef

namespace norq::gateway::apidef::oas {

// The main version, or nullptr when the definition has none; Fill reads
// zero values then.
const apidef::VersionInfo* mainVersion(const apidef::APIDefinition& api);

// The main version, created first when missing: an absent or empty map
// becomes a map holding only a zero main version, a map without one gets a
// zero entry added.
apidef::VersionInfo& ensureMainVersion(apidef::APIDefinition* api);

}  // namespace norq::gateway::apidef::oas
