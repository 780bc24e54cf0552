// ListFilterConfigs: how the result of each MCP list call ("tools/list",
// "prompts/list", ...) is filtered by a key's MCP access rights: which
// array of the result holds the entries, which member of an entry names
// it, and which rules of MCPAccessRights govern it.
//
// Thread-safety: built during static initialisation, read-only afterwards.
#pragma once

#include <map>
#include <string>

#include "gateway/user/access_control.h"

namespace norq::gateway::internal::mcp {

struct ListFilterConfig {
  // The JSON key of the array in the list result.
  std::string ArrayKey;
  // The key inside each array element that names it.
  std::string NameField;
  // The rules that govern this list.
  const user::AccessControlRules& (*RulesFrom)(const user::MCPAccessRights&) = nullptr;
};

// Keyed by the name of the list result: "tools", "prompts", "resources"
// and "resourceTemplates".
extern const std::map<std::string, ListFilterConfig, std::less<>> ListFilterConfigs;

}  // namespace norq::gateway::internal::mcp
