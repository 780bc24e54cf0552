// MCPPrimitive: the settings of one MCP tool, resource or prompt of an API,
// kept in the middleware's "mcpTools", "mcpResources" and "mcpPrompts"
// maps under the primitive's name: the whole per-operation settings record
// (its keys inline) followed by the primitive's security requirements.
//
// In the classic definition a primitive is a set of per-endpoint entries
// under the path "/mcp-tool:<name>" (or "/mcp-resource:", "/mcp-prompt:")
// with the method POST; see Middleware::ExtractPrimitivesToExtendedPaths.
//
// Thread-safety: plain values.
#pragma once

#include <string>
#include <string_view>

#include "gateway/apidef/oas/operation.h"
#include "openapi3/security_requirements.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef {
struct ExtendedPathsSet;
}  // namespace norq::gateway::apidef

namespace norq::gateway::apidef::oas {

// The classic paths of the primitives of each kind: the prefix followed
// directly by the primitive's name, always with the method POST.
inline constexpr std::string_view kMCPToolPathPrefix = "/mcp-tool:";
inline constexpr std::string_view kMCPResourcePathPrefix = "/mcp-resource:";
inline constexpr std::string_view kMCPPromptPathPrefix = "/mcp-prompt:";
inline constexpr std::string_view kMCPPrimitiveMethod = "POST";

struct MCPPrimitive {
  oas::Operation Operation;
  openapi3::SecurityRequirements Security;

  // Appends to ep (when not null) the entries of the features a primitive
  // maps to classic lists: allow, block, ignore authentication, request
  // body transform, header transforms, enforced timeout, virtual endpoint,
  // post plugins, circuit breaker, tracking, size limit and rate limit.
  // The other operation settings and Security are not written.
  void ExtractToExtendedPaths(apidef::ExtendedPathsSet* ep, std::string_view path,
                              std::string_view method) const;
};
NORQ_RECORD(MCPPrimitive, "oas", (Operation, R"(bson:",inline" json:",inline")", Embedded),
            (Security, R"(bson:"security,omitempty" json:"security,omitempty")"));
NORQ_RECORD_EXTERN(MCPPrimitive)

// Primitive name to settings.
struct MCPPrimitives : reflect::Map<std::string, reflect::Ptr<MCPPrimitive>> {
  using reflect::Map<std::string, reflect::Ptr<MCPPrimitive>>::Map;
};
NORQ_NAMED(MCPPrimitives, "oas", "MCPPrimitives");

}  // namespace norq::gateway::apidef::oas
