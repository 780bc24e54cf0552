// Definition validation: the messages of OAS::Validate and
// OAS::ValidateForMCP (validate.cpp), which join the document validation
// of the OpenAPI library with the model's own checks: the document's
// security requirements against its declared schemes, the compliant
// security-processing mode, the protected-resource metadata, the
// placement of the MCP-server extension and the OAuth2 scheme rules.
//
// Thread-safety: constants only.
#pragma once

#include <string_view>

namespace norq::gateway::apidef::oas {

// The top-level security requirements name schemes, but the document
// declares none.
inline constexpr std::string_view kNoSecuritySchemesMessage =
    "No components or security schemes present in OAS";
// A requirement names a scheme the components lack: the name, then the
// address of the Security Requirement Object section.
inline constexpr std::string_view kMissingSecuritySchemeFormat =
    "Missing required Security Scheme '%s' in Components.SecuritySchemes. For more information "
    "please visit %s";
inline constexpr std::string_view kSecurityRequirementObjectURL =
    "https://spec.openapis.org/oas/v3.1.0#security-requirement-object";
// In the compliant mode, enabled methods that no requirement names: the
// names joined by " and ", then "auth" or "auth methods".
inline constexpr std::string_view kMisconfiguredMultiAuthFormat =
    "invalid multi-auth configuration: %s %s enabled but not configured in a security "
    "requirement";
inline constexpr std::string_view kCompliantMode = "compliant";
inline constexpr std::string_view kPRMResourceRequiredMessage =
    "protectedResourceMetadata.resource is required when enabled";

}  // namespace norq::gateway::apidef::oas
