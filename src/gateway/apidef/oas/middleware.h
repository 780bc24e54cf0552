// Middleware: the "middleware" section of the gateway extension: the
// API-wide block (Global), the per-operation settings (Operations) and the
// settings of the API's MCP tools, resources and prompts (mcp_primitive.h).
//
// Thread-safety: plain values. Fill writes the section; ExtractTo writes
// the classic definition and removes the singular plugin blocks of
// Global, so neither may run while another thread reads the section.
#pragma once

#include "gateway/apidef/oas/mcp_primitive.h"
#include "gateway/apidef/oas/middleware_global.h"
#include "gateway/apidef/oas/operation.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef {
struct APIDefinition;
struct ExtendedPathsSet;
}  // namespace norq::gateway::apidef

namespace norq::gateway::apidef::oas {

struct Middleware {
  reflect::Ptr<oas::Global> Global;
  oas::Operations Operations;
  MCPPrimitives McpTools;
  MCPPrimitives McpResources;
  MCPPrimitives McpPrompts;

  // Fills Global; the operation and primitive maps are left as they are.
  void Fill(const apidef::APIDefinition& api);
  // Extracts Global, an absent one as an empty one.
  void ExtractTo(apidef::APIDefinition* api) const;

  // Some MCP primitive has a mock response that is switched on.
  bool HasMCPPrimitivesMocks() const;
  // Appends the classic entries of every primitive (tools, then resources,
  // then prompts) to ep, when not null, each under its primitive path with
  // the method POST and followed by an Internal entry for that path, so
  // that the primitive is reached only through the MCP endpoint. Nothing is
  // reset or sorted.
  void ExtractPrimitivesToExtendedPaths(apidef::ExtendedPathsSet* ep) const;
};
NORQ_RECORD(Middleware, "oas", (Global, R"(bson:"global,omitempty" json:"global,omitempty")"),
            (Operations, R"(bson:"operations,omitempty" json:"operations,omitempty")"),
            (McpTools, R"(bson:"mcpTools,omitempty" json:"mcpTools,omitempty")"),
            (McpResources, R"(bson:"mcpResources,omitempty" json:"mcpResources,omitempty")"),
            (McpPrompts, R"(bson:"mcpPrompts,omitempty" json:"mcpPrompts,omitempty")"));
NORQ_RECORD_EXTERN(Middleware)

}  // namespace norq::gateway::apidef::oas
