// The security mapping between the document's security schemes and
// requirements, the vendor authentication block and the classic
// authentication settings: the package operations beside the OAS members
// (security.cpp), the names the mapping treats specially, and the lookups
// of document schemes the scheme fills and extracts share.
//
// Thread-safety: plain functions; the document and the classic record
// they are given belong to the calling task.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "gateway/apidef/api_definition.h"
#include "openapi3/openapi3.h"

namespace norq::gateway::apidef::oas {

struct OAS;

// Scheme names that are the gateway's own and never document schemes.
inline constexpr std::array<std::string_view, 4> kProprietaryAuthSchemes = {"hmac", "custom",
                                                                            "mtls", "coprocess"};
inline constexpr std::string_view kSecurityProcessingModeCompliant = "compliant";
inline constexpr std::string_view kSecurityProcessingModeLegacy = "legacy";
inline constexpr std::string_view kDefaultOAuthAuthorizationURL = "/oauth/authorize";
inline constexpr std::string_view kDefaultOAuthTokenURL = "/oauth/token";

// Sets the classic authentication settings that the security extraction
// writes to their empty values (the custom auth check and id extractor
// switched off); keyless access, mutual TLS, identity source and session
// lifetime are left as they are.
void resetSecuritySchemes(apidef::APIDefinition* api);

// The document scheme of name, or null without components, their scheme
// map, an entry of that name or a value in it.
openapi3::SecurityScheme* documentScheme(openapi3::T& doc, const std::string& name);
// The document scheme of name, created (with the components and their
// map) when missing; an entry without a value gets a new empty scheme.
openapi3::SecurityScheme& ensureDocumentScheme(openapi3::T& doc, const std::string& name);
// Lists name in the document's first security requirement (created when
// there is none) with no scopes; a name already there keeps its scopes.
void registerInFirstRequirement(openapi3::T& doc, const std::string& name);

// Types the vendor scheme entries that the document's own schemes name,
// by their kind (Initialize).
void initializeVendorSchemes(OAS& doc);

}  // namespace norq::gateway::apidef::oas
