// Middleware: the "middleware" section of the gateway extension: the
// API-wide block (Global) and the per-operation settings (Operations).
//
// The MCP primitive maps have no typed records yet; they are kept as the
// JSON they were read with, so a stored definition passes through with
// them intact.
//
// Thread-safety: plain values. Fill writes the section; ExtractTo writes
// the classic definition and removes the singular plugin blocks of
// Global, so neither may run while another thread reads the section.
#pragma once

#include "encoding/json/raw_message.h"
#include "gateway/apidef/oas/middleware_global.h"
#include "gateway/apidef/oas/operation.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef {
struct APIDefinition;
}  // namespace norq::gateway::apidef

namespace norq::gateway::apidef::oas {

struct Middleware {
  reflect::Ptr<oas::Global> Global;
  oas::Operations Operations;
  encoding::json::RawMessage McpTools;
  encoding::json::RawMessage McpResources;
  encoding::json::RawMessage McpPrompts;

  // Fills Global; the operation and primitive maps are left as they are.
  void Fill(const apidef::APIDefinition& api);
  // Extracts Global, an absent one as an empty one.
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(Middleware, "oas", (Global, R"(bson:"global,omitempty" json:"global,omitempty")"),
            (Operations, R"(bson:"operations,omitempty" json:"operations,omitempty")"),
            (McpTools, R"(bson:"mcpTools,omitempty" json:"mcpTools,omitempty")"),
            (McpResources, R"(bson:"mcpResources,omitempty" json:"mcpResources,omitempty")"),
            (McpPrompts, R"(bson:"mcpPrompts,omitempty" json:"mcpPrompts,omitempty")"));
NORQ_RECORD_EXTERN(Middleware)

}  // namespace norq::gateway::apidef::oas
