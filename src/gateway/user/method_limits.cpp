/*
 * Checks an MCP primitive's type against a fixed set of names.
 */
#include "gateway/user/method_limits.h"

#include "base/gofmt.h"

namespace norq::gateway::user {

NORQ_RECORD_INSTANCE(JSONRPCMethodLimit)
NORQ_RECORD_INSTANCE(MCPPrimitiveLimit)

const std::unordered_set<std::string_view>& validMCPPrimitiveTypes() {
  // Built once, on the first call; the views point at string literals, which live as long as the
  // program.
  static const std::unordered_set<std::string_view> types = {"tool", "resource", "prompt"};
  return types;
}

base::Error MCPPrimitiveLimit::Validate() const {
  if (validMCPPrimitiveTypes().count(Type) != 0) return base::Error();
  // Spells the kinds out again, so a change to the set must be made here too.
  return base::Errorf("invalid MCP primitive type %q: must be one of tool, resource, prompt", Type);
}

}  // namespace norq::gateway::user
