/*
 * Collects the scopes that a definition asks of its OAuth2 schemes and the scopes that a scheme's
 * flows declare. DeriveOAuth2Scopes first fixes the set of OAuth2 scheme names, then matches the
 * requirements of the document, its operations and its MCP primitives against it.
 * OAuth2PRMScopesSupported joins that result with one scheme's own catalog. Sets carry the scopes
 * between the steps, which removes duplicates and gives the sorted order of the final lists.
 */
#include <set>
#include <string>

#include "gateway/apidef/oas/oas.h"
#include "gateway/apidef/oas/oauth2.h"

namespace norq::gateway::apidef::oas {

namespace {

// Adds to scopes the non-empty scopes that requirements ask of the named
// schemes.
void addScopes(const openapi3::SecurityRequirements& requirements,
               const std::set<std::string>& names, std::set<std::string>* scopes) {
  for (const openapi3::SecurityRequirement& requirement : requirements) {
    for (const auto& [scheme, list] : requirement) {
      if (!names.contains(scheme)) continue;
      for (const std::string& scope : list) {
        if (!scope.empty()) scopes->insert(scope);
      }
    }
  }
}

void addFlowScopes(const reflect::Ptr<openapi3::OAuthFlow>& flow, std::set<std::string>* scopes) {
  if (!flow) return;
  for (const auto& [scope, description] : flow->Scopes) {
    if (!scope.empty()) scopes->insert(scope);
  }
}

// Starts from Empty() so that a set without scopes is written as [] in JSON and not as null.
reflect::Slice<std::string> sorted(const std::set<std::string>& scopes) {
  auto out = reflect::Slice<std::string>::Empty();
  for (const std::string& scope : scopes) out.push_back(scope);
  return out;
}

}  // namespace

std::set<std::string> OAS::DeriveOAuth2Scopes() {
  std::set<std::string> scopes;
  const std::set<std::string> names = collectOAuth2SchemeNames();
  if (names.empty()) return scopes;
  addScopes(Security, names, &scopes);
  if (Paths) {
    if (const auto* items = Paths->Raw()) {
      for (const auto& [path, item] : *items) {
        if (!item) continue;
        for (const auto& [method, op] : item->Operations()) {
          // An operation without a Security of its own adds nothing here; the document's
          // requirements were added above.
          if (op && op->Security) addScopes(*op->Security, names, &scopes);
        }
      }
    }
  }
  if (auto mw = GetVorlMiddleware()) {
    for (const MCPPrimitives* primitives : {&mw->McpTools, &mw->McpResources, &mw->McpPrompts}) {
      for (const auto& [name, primitive] : *primitives) {
        if (primitive) addScopes(primitive->Security, names, &scopes);
      }
    }
  }
  return scopes;
}

reflect::Slice<std::string> OAS::SortedOAuth2Scopes() { return sorted(DeriveOAuth2Scopes()); }

std::set<std::string> OAS::oauth2SchemeCatalogScopes(const std::string& name) const {
  std::set<std::string> scopes;
  if (!Components) return scopes;
  auto it = Components->SecuritySchemes.find(name);
  if (it == Components->SecuritySchemes.end() || !it->second || !it->second->Value ||
      !it->second->Value->Flows) {
    return scopes;
  }
  const openapi3::OAuthFlows& flows = *it->second->Value->Flows;
  addFlowScopes(flows.Implicit, &scopes);
  addFlowScopes(flows.Password, &scopes);
  addFlowScopes(flows.ClientCredentials, &scopes);
  addFlowScopes(flows.AuthorizationCode, &scopes);
  return scopes;
}

reflect::Slice<std::string> OAS::OAuth2PRMScopesSupported(const std::string& name) {
  auto config = GetVorlOAuth2Config(name);
  if (!config || !config->ProtectedResourceMetadata) return {};
  std::set<std::string> scopes = oauth2SchemeCatalogScopes(name);
  if (OAuth2PRM::IsAutoDeriveScopes(config->ProtectedResourceMetadata.get())) {
    // The derived scopes come from the OAuth2 schemes together, not just from the named one.
    // Merging {derived} into {code, imp} gives code, derived, imp.
    scopes.merge(DeriveOAuth2Scopes());
  }
  // Returns a nil list, which is written as null; sorted() would turn the same empty set into [].
  if (scopes.empty()) return {};
  return sorted(scopes);
}

}  // namespace norq::gateway::apidef::oas
