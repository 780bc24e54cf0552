/*
 * Gives access to the main version entry: the const lookup never adds one, the other creates it on
 * demand.
 */
#include "gateway/apidef/oas/main_version.h"

#include "gateway/apidef/api_definition.h"

namespace norq::gateway::apidef::oas {

const apidef::VersionInfo* mainVersion(const apidef::APIDefinition& api) {
  auto it = api.VersionData.Versions.find(std::string());
  return it == api.VersionData.Versions.end() ? nullptr : &it->second;
}

apidef::VersionInfo& ensureMainVersion(apidef::APIDefinition* api) {
  auto& versions = api->VersionData.Versions;
  if (versions.empty()) versions = reflect::Map<std::string, apidef::VersionInfo>::Empty();
  // Indexing adds a zero entry when the key is missing; the reference points into api's own map.
  return versions[std::string()];
}

}  // namespace norq::gateway::apidef::oas
