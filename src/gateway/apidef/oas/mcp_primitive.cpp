#include "gateway/apidef/oas/mcp_primitive.h"

#include <string>

#include "gateway/apidef/endpoints.h"
#include "gateway/apidef/oas/middleware.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(MCPPrimitive)

void MCPPrimitive::ExtractToExtendedPaths(apidef::ExtendedPathsSet* ep, std::string_view path,
                                          std::string_view method) const {
  if (ep == nullptr) return;
  // The features a primitive has no classic form for are left out of a
  // shallow copy, so that the operation's own entry rules do the rest.
  oas::Operation features = Operation;
  features.Internal.reset();
  features.TransformRequestMethod.reset();
  features.TransformResponseBody.reset();
  features.URLRewrite.reset();
  features.Cache.reset();
  features.ValidateRequest.reset();
  features.MockResponse.reset();
  features.ScopeCheck.reset();
  features.Exchange.reset();
  features.ExtractToExtendedPaths(ep, path, method);
}

namespace {

struct PrimitiveKind {
  const MCPPrimitives Middleware::*map;
  std::string_view prefix;
};
constexpr PrimitiveKind kPrimitiveKinds[] = {
    {&Middleware::McpTools, kMCPToolPathPrefix},
    {&Middleware::McpResources, kMCPResourcePathPrefix},
    {&Middleware::McpPrompts, kMCPPromptPathPrefix},
};

}  // namespace

bool Middleware::HasMCPPrimitivesMocks() const {
  for (const PrimitiveKind& kind : kPrimitiveKinds) {
    for (const auto& [name, primitive] : this->*kind.map) {
      if (primitive && primitive->Operation.MockResponse &&
          primitive->Operation.MockResponse->Enabled) {
        return true;
      }
    }
  }
  return false;
}

void Middleware::ExtractPrimitivesToExtendedPaths(apidef::ExtendedPathsSet* ep) const {
  if (ep == nullptr) return;
  for (const PrimitiveKind& kind : kPrimitiveKinds) {
    for (const auto& [name, primitive] : this->*kind.map) {
      if (!primitive) continue;
      std::string path = std::string(kind.prefix) + name;
      primitive->ExtractToExtendedPaths(ep, path, kMCPPrimitiveMethod);
      // A primitive is reached through the MCP endpoint only, never as a
      // plain path of the API.
      apidef::InternalMeta internal;
      internal.Path = path;
      internal.Method = std::string(kMCPPrimitiveMethod);
      ep->Internal.push_back(std::move(internal));
    }
  }
}

}  // namespace norq::gateway::apidef::oas
