// Authentication: the "authentication" block of the extension's server
// section, how clients of the API authenticate, with the small records
// that only it holds (the client-certificate switch, the key lifetime and
// the protected-resource metadata), and its conversion to and from the
// classic definition. The named security schemes in it are filled and
// extracted by the security mapping of OAS (security.cpp), which calls
// Fill and ExtractTo of this block first.
//
// Thread-safety: plain values.
#pragma once

#include <string>

#include "base/error.h"
#include "gateway/apidef/api_definition.h"
#include "gateway/apidef/oas/authentication_methods.h"
#include "gateway/apidef/oas/authentication_plugin.h"
#include "gateway/apidef/oas/security_schemes.h"
#include "gateway/apidef/readable_duration.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef::oas {

struct CustomKeyLifetime {
  bool Enabled = false;
  apidef::ReadableDuration Value;
  bool RespectValidity = false;

  // A classic lifetime of 0 switches the block off and keeps its value.
  void Fill(const apidef::APIDefinition& api);
  // Whole seconds rounded down; 0 when switched off.
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(CustomKeyLifetime, "oas",
            (Enabled, R"(bson:"enabled,omitempty" json:"enabled,omitempty")"),
            (Value, R"(bson:"value" json:"value")"),
            (RespectValidity,
             R"(bson:"respectValidity,omitempty" json:"respectValidity,omitempty")"));
NORQ_RECORD_EXTERN(CustomKeyLifetime)

struct CertificateAuth {
  bool Enabled = false;

  // enabled = UseCertificate of the classic "authToken" entry, when there
  // is one; else unchanged.
  void Fill(const apidef::APIDefinition& api);
  // UseCertificate of the "authToken" entry (created when missing).
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(CertificateAuth, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"));
NORQ_RECORD_EXTERN(CertificateAuth)

struct ProtectedResourceMetadata {
  bool Enabled = false;
  std::string WellKnownPath;
  std::string Resource;
  reflect::Slice<std::string> AuthorizationServers;
  reflect::Slice<std::string> ScopesSupported;

  // The queries accept an absent block (null).
  //
  // Enabled with neither resource nor authorization servers, on an MCP
  // API: the metadata mirrors the upstream's.
  static bool IsMirrorMode(const ProtectedResourceMetadata* prm, bool isMCP);
  static base::Error Validate(const ProtectedResourceMetadata* prm, bool isMCP);
  // wellKnownPath, else ".well-known/oauth-protected-resource".
  static std::string GetWellKnownPath(const ProtectedResourceMetadata* prm);
};
NORQ_RECORD(ProtectedResourceMetadata, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (WellKnownPath, R"(bson:"wellKnownPath,omitempty" json:"wellKnownPath,omitempty")"),
            (Resource, R"(bson:"resource,omitempty" json:"resource,omitempty")"),
            (AuthorizationServers,
             R"(bson:"authorizationServers,omitempty" json:"authorizationServers,omitempty")"),
            (ScopesSupported,
             R"(bson:"scopesSupported,omitempty" json:"scopesSupported,omitempty")"));
NORQ_RECORD_EXTERN(ProtectedResourceMetadata)

struct Authentication {
  bool Enabled = false;
  bool StripAuthorizationData = false;
  apidef::AuthTypeEnum BaseIdentityProvider;
  reflect::Ptr<oas::HMAC> HMAC;
  reflect::Ptr<oas::OIDC> OIDC;
  reflect::Ptr<CustomPluginAuthentication> Custom;
  oas::SecuritySchemes SecuritySchemes;
  reflect::Ptr<oas::CustomKeyLifetime> CustomKeyLifetime;
  std::string SecurityProcessingMode;
  reflect::Slice<reflect::Slice<std::string>> Security;
  reflect::Ptr<oas::ProtectedResourceMetadata> ProtectedResourceMetadata;
  reflect::Ptr<oas::CertificateAuth> CertificateAuth;

  // Everything but the security schemes and requirements. hmac, oidc and
  // certificateAuth are touched only when the classic AuthConfigs map has
  // entries.
  void Fill(const apidef::APIDefinition& api);
  // Also creates the classic AuthConfigs map; absent hmac and oidc blocks
  // leave their classic fields as they were.
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(
    Authentication, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
    (StripAuthorizationData,
     R"(bson:"stripAuthorizationData,omitempty" json:"stripAuthorizationData,omitempty")"),
    (BaseIdentityProvider,
     R"(bson:"baseIdentityProvider,omitempty" json:"baseIdentityProvider,omitempty")"),
    (HMAC, R"(bson:"hmac,omitempty" json:"hmac,omitempty")"),
    (OIDC, R"(bson:"oidc,omitempty" json:"oidc,omitempty")"),
    (Custom, R"(bson:"custom,omitempty" json:"custom,omitempty")"),
    (SecuritySchemes, R"(bson:"securitySchemes,omitempty" json:"securitySchemes,omitempty")"),
    (CustomKeyLifetime, R"(bson:"customKeyLifetime,omitempty" json:"customKeyLifetime,omitempty")"),
    (SecurityProcessingMode,
     R"(bson:"securityProcessingMode,omitempty" json:"securityProcessingMode,omitempty")"),
    (Security, R"(bson:"security,omitempty" json:"security,omitempty")"),
    (ProtectedResourceMetadata,
     R"(bson:"protectedResourceMetadata,omitempty" json:"protectedResourceMetadata,omitempty")"),
    (CertificateAuth, R"(bson:"certificateAuth,omitempty" json:"certificateAuth,omitempty")"));
NORQ_RECORD_EXTERN(Authentication)

}  // namespace norq::gateway::apidef::oas
