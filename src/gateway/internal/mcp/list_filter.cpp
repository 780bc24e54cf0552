/*
 * Ties each list name to its array key, its naming member and a function that picks the governing
 * rules.
 */
#include "gateway/internal/mcp/list_filter.h"

namespace norq::gateway::internal::mcp {

namespace {

// These accessors return references into r, so a result must not outlive the access rights it was
// taken from.
const user::AccessControlRules& Tools(const user::MCPAccessRights& r) { return r.Tools; }
const user::AccessControlRules& Prompts(const user::MCPAccessRights& r) { return r.Prompts; }
const user::AccessControlRules& Resources(const user::MCPAccessRights& r) { return r.Resources; }

}  // namespace

const std::map<std::string, ListFilterConfig, std::less<>> ListFilterConfigs = {
    {"tools", {"tools", "name", &Tools}},
    {"prompts", {"prompts", "name", &Prompts}},
    {"resources", {"resources", "uri", &Resources}},
    // Resource templates are governed by the resource rules.
    {"resourceTemplates", {"resourceTemplates", "uriTemplate", &Resources}},
};

}  // namespace norq::gateway::internal::mcp
