/*
 * Converts the request-signature, OpenID Connect and token-signature settings between the classic
 * definition and their document records. Fill reads the classic side into a record, and ExtractTo
 * writes the record back. HMAC and OIDC work on the whole definition and replace their AuthConfigs
 * entry, while Signature works on one entry that its caller owns and stores. Scopes converts a
 * single scope claim, and OIDC nests it as an optional block that leaves the classic claim alone
 * when null.
 */
#include "gateway/apidef/oas/authentication_methods.h"

#include "gateway/apidef/oas/oas_frame.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(HMAC)
NORQ_RECORD_INSTANCE(ClientToPolicy)
NORQ_RECORD_INSTANCE(Provider)
NORQ_RECORD_INSTANCE(ScopeToPolicy)
NORQ_RECORD_INSTANCE(Scopes)
NORQ_RECORD_INSTANCE(OIDC)
NORQ_RECORD_INSTANCE(Signature)

namespace {

// The classic entry under key, or a zero entry when there is none.
apidef::AuthConfig entryOrZero(const apidef::APIDefinition& api, const std::string& key) {
  // Falling back to a zero entry lets HMAC and OIDC fill their sources without a separate case for
  // a missing one.
  if (auto it = api.AuthConfigs.find(key); it != api.AuthConfigs.end()) return it->second;
  return apidef::AuthConfig();
}

// Replaces the whole classic entry under key by the sources alone.
void replaceEntryWithSources(apidef::APIDefinition* api, const std::string& key,
                             const AuthSources& sources) {
  // Starts blank, so whatever else the old entry held, such as a signature setup, is gone after
  // the assignment.
  apidef::AuthConfig entry;
  sources.ExtractTo(&entry);
  if (api->AuthConfigs.IsNil()) api->AuthConfigs.MakeEmpty();
  api->AuthConfigs[key] = entry;
}

}  // namespace

void HMAC::Fill(const apidef::APIDefinition& api) {
  Enabled = api.EnableSignatureChecking;
  AuthSources.Fill(entryOrZero(api, "hmac"));
  AllowedAlgorithms = api.HmacAllowedAlgorithms;
  AllowedClockSkew = api.HmacAllowedClockSkew;
}

void HMAC::ExtractTo(apidef::APIDefinition* api) const {
  api->EnableSignatureChecking = Enabled;
  replaceEntryWithSources(api, "hmac", AuthSources);
  api->HmacAllowedAlgorithms = AllowedAlgorithms;
  api->HmacAllowedClockSkew = AllowedClockSkew;
}

void Scopes::Fill(const apidef::ScopeClaim& classic) {
  ClaimName = classic.ScopeClaimName;
  // Claims set by the caller beforehand win: fillJWT puts its merged list there first, and {"scp",
  // "scope"} stays as it is for the claim name "scp".
  if (!classic.ScopeClaimName.empty() && Claims.empty()) Claims = {classic.ScopeClaimName};
  ScopeToPolicyMapping = reflect::Slice<ScopeToPolicy>();
  // The map iterates its scopes in ascending byte order.
  for (const auto& [scope, policy] : classic.ScopeToPolicy) {
    ScopeToPolicyMapping.push_back(ScopeToPolicy{scope, policy});
  }
}

void Scopes::ExtractTo(apidef::ScopeClaim* classic) const {
  classic->ScopeClaimName = ClaimName;
  classic->ScopeToPolicy = reflect::Map<std::string, std::string>::Empty();
  // Mappings are assigned in list order, so {"read", "p1"} followed by {"read", "p2"} leaves
  // "read" mapped to "p2".
  for (const ScopeToPolicy& m : ScopeToPolicyMapping) classic->ScopeToPolicy[m.Scope] = m.PolicyID;
}

void OIDC::Fill(const apidef::APIDefinition& api) {
  Enabled = api.UseOpenID;
  AuthSources.Fill(entryOrZero(api, "oidc"));
  SegregateByClientId = api.OpenIDOptions.SegregateByClient;
  // Cleared first because the loop appends; filling the same record twice would otherwise double
  // the providers.
  Providers = reflect::Slice<Provider>();
  for (const apidef::OIDProviderConfig& classic : api.OpenIDOptions.Providers) {
    Provider p;
    p.Issuer = classic.Issuer;
    for (const auto& [client, policy] : classic.ClientIDs) {
      p.ClientToPolicyMapping.push_back(ClientToPolicy{client, policy});
    }
    Providers.push_back(std::move(p));
  }
  fillBlock(Scopes, [&](oas::Scopes& s) { s.Fill(api.Scopes.OIDC); });
}

void OIDC::ExtractTo(apidef::APIDefinition* api) const {
  api->UseOpenID = Enabled;
  replaceEntryWithSources(api, "oidc", AuthSources);
  api->OpenIDOptions.SegregateByClient = SegregateByClientId;
  api->OpenIDOptions.Providers = reflect::Slice<apidef::OIDProviderConfig>::Empty();
  for (const Provider& p : Providers) {
    apidef::OIDProviderConfig classic;
    classic.Issuer = p.Issuer;
    classic.ClientIDs = reflect::Map<std::string, std::string>::Empty();
    for (const ClientToPolicy& m : p.ClientToPolicyMapping)
      classic.ClientIDs[m.ClientID] = m.PolicyID;
    api->OpenIDOptions.Providers.push_back(std::move(classic));
  }
  if (Scopes) Scopes->ExtractTo(&api->Scopes.OIDC);
}

void Signature::Fill(const apidef::AuthConfig& entry) {
  Enabled = entry.ValidateSignature;
  Algorithm = entry.Signature.Algorithm;
  Header = entry.Signature.Header;
  Query.Fill(entry.Signature.UseParam, entry.Signature.ParamName);
  Secret = entry.Signature.Secret;
  AllowedClockSkew = entry.Signature.AllowedClockSkew;
  ErrorCode = entry.Signature.ErrorCode;
  ErrorMessage = entry.Signature.ErrorMessage;
}

void Signature::ExtractTo(apidef::AuthConfig* entry) const {
  // Touches just the signature fields, so the sources and certificate flag that extractTokenTo has
  // already put in the entry survive.
  entry->ValidateSignature = Enabled;
  entry->Signature.Algorithm = Algorithm;
  entry->Signature.Header = Header;
  Query.ExtractTo(&entry->Signature.UseParam, &entry->Signature.ParamName);
  entry->Signature.Secret = Secret;
  entry->Signature.AllowedClockSkew = AllowedClockSkew;
  entry->Signature.ErrorCode = ErrorCode;
  entry->Signature.ErrorMessage = ErrorMessage;
}

}  // namespace norq::gateway::apidef::oas
