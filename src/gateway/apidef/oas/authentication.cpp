#include "gateway/apidef/oas/authentication.h"

#include "gateway/apidef/oas/duration_seconds.h"
#include "gateway/apidef/oas/oas_frame.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(CustomKeyLifetime)
NORQ_RECORD_INSTANCE(CertificateAuth)
NORQ_RECORD_INSTANCE(ProtectedResourceMetadata)
NORQ_RECORD_INSTANCE(Authentication)

void CustomKeyLifetime::Fill(const apidef::APIDefinition& api) {
  RespectValidity = api.SessionLifetimeRespectsKeyExpiration;
  Enabled = api.SessionLifetime != 0;
  if (Enabled) Value = durationFromSeconds(api.SessionLifetime);
}

void CustomKeyLifetime::ExtractTo(apidef::APIDefinition* api) const {
  api->SessionLifetimeRespectsKeyExpiration = RespectValidity;
  api->SessionLifetime = Enabled ? static_cast<int64_t>(Value.Seconds()) : 0;
}

void CertificateAuth::Fill(const apidef::APIDefinition& api) {
  if (auto it = api.AuthConfigs.find("authToken"); it != api.AuthConfigs.end()) {
    Enabled = it->second.UseCertificate;
  }
}

void CertificateAuth::ExtractTo(apidef::APIDefinition* api) const {
  if (api->AuthConfigs.IsNil()) api->AuthConfigs.MakeEmpty();
  api->AuthConfigs["authToken"].UseCertificate = Enabled;
}

bool ProtectedResourceMetadata::IsMirrorMode(const ProtectedResourceMetadata* prm, bool isMCP) {
  return prm != nullptr && prm->Enabled && prm->Resource.empty() &&
         prm->AuthorizationServers.empty() && isMCP;
}

base::Error ProtectedResourceMetadata::Validate(const ProtectedResourceMetadata* prm, bool isMCP) {
  if (prm == nullptr || !prm->Enabled || IsMirrorMode(prm, isMCP)) return {};
  if (prm->Resource.empty()) {
    return base::New("protectedResourceMetadata.resource is required when enabled");
  }
  if (isMCP && prm->AuthorizationServers.empty()) {
    return base::New(
        "protectedResourceMetadata.authorizationServers must have at least one entry for MCP "
        "APIs");
  }
  return {};
}

std::string ProtectedResourceMetadata::GetWellKnownPath(const ProtectedResourceMetadata* prm) {
  if (prm != nullptr && !prm->WellKnownPath.empty()) return prm->WellKnownPath;
  return ".well-known/oauth-protected-resource";
}

void Authentication::Fill(const apidef::APIDefinition& api) {
  Enabled = !api.UseKeylessAccess;
  StripAuthorizationData = api.StripAuthData;
  BaseIdentityProvider = api.BaseIdentityProvidedBy;
  fillBlock(Custom, [&](CustomPluginAuthentication& c) { c.Fill(api); });
  fillBlock(CustomKeyLifetime, [&](oas::CustomKeyLifetime& c) { c.Fill(api); });
  if (api.AuthConfigs.empty()) return;
  if (api.AuthConfigs.contains("hmac")) {
    if (!HMAC) HMAC.Allocate();
    HMAC->Fill(api);
  }
  if (shouldOmit(HMAC)) HMAC.reset();
  if (api.AuthConfigs.contains("oidc")) {
    if (!OIDC) OIDC.Allocate();
    OIDC->Fill(api);
  }
  if (shouldOmit(OIDC)) OIDC.reset();
  fillBlock(CertificateAuth, [&](oas::CertificateAuth& c) { c.Fill(api); });
}

void Authentication::ExtractTo(apidef::APIDefinition* api) const {
  api->UseKeylessAccess = !Enabled;
  api->StripAuthData = StripAuthorizationData;
  api->BaseIdentityProvidedBy = BaseIdentityProvider;
  if (HMAC) HMAC->ExtractTo(api);
  if (api->AuthConfigs.IsNil()) api->AuthConfigs.MakeEmpty();
  if (CertificateAuth) CertificateAuth->ExtractTo(api);
  if (OIDC) OIDC->ExtractTo(api);
  extractBlock(Custom, [&](const CustomPluginAuthentication& c) { c.ExtractTo(api); });
  extractBlock(CustomKeyLifetime, [&](const oas::CustomKeyLifetime& c) { c.ExtractTo(api); });
}

}  // namespace norq::gateway::apidef::oas
