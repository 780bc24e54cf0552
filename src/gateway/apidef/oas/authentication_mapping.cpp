// The five scheme fills and extracts of OAS: token, JWT, basic, OAuth and
// external OAuth, between the classic AuthConfigs entries and flags and
// the document schemes with their vendor records.
#include <algorithm>
#include <utility>

#include "gateway/apidef/oas/oas.h"
#include "gateway/apidef/oas/oas_frame.h"
#include "gateway/apidef/oas/security.h"

namespace norq::gateway::apidef::oas {

namespace {

// The classic entry of a kind, when it is there and named.
const apidef::AuthConfig* namedEntry(const apidef::APIDefinition& api, const std::string& key) {
  // An entry without a name counts as missing, because the fills use the name as their key in the
  // document. The result points into api.AuthConfigs, so it is valid only while that map is
  // unchanged.
  auto it = api.AuthConfigs.find(key);
  if (it == api.AuthConfigs.end() || it->second.Name.empty()) return nullptr;
  return &it->second;
}

// The vendor scheme map, with the authentication block it sits in created
// when the fills run on a document without them.
SecuritySchemes& vendorMap(OAS& doc) {
  auto ext = doc.GetVorlExtension();
  if (!ext) {
    // The new extension is attached to the document at once, since the reference returned below
    // points inside it and ext itself goes out of scope here.
    ext = reflect::Ptr<XVorlAPIGateway>::Make();
    doc.SetVorlExtension(ext);
  }
  if (!ext->Server.Authentication) ext->Server.Authentication.Allocate();
  SecuritySchemes& map = ext->Server.Authentication->SecuritySchemes;
  if (map.IsNil()) map.MakeEmpty();
  return map;
}

// A fresh classic entry for the extracts of JWT, basic, OAuth and external
// OAuth: named, its header off.
apidef::AuthConfig freshEntry(const std::string& name) {
  apidef::AuthConfig entry;
  entry.Name = name;
  entry.DisableHeader = true;
  return entry;
}

void storeEntry(apidef::APIDefinition* api, const std::string& key, apidef::AuthConfig entry) {
  if (api->AuthConfigs.IsNil()) api->AuthConfigs.MakeEmpty();
  api->AuthConfigs[key] = std::move(entry);
}

// first, followed by the entries of rest other than first.
reflect::Slice<std::string> firstThenRest(const std::string& first,
                                          const reflect::Slice<std::string>& rest) {
  // Keeps the order of rest and drops just the repeats of first: "sub" with {"user", "sub", "id"}
  // gives {"sub", "user", "id"}. Other duplicates in rest stay, and first goes in even when empty,
  // so callers test for that.
  reflect::Slice<std::string> out{first};
  for (const std::string& s : rest) {
    if (s != first) out.push_back(s);
  }
  return out;
}

}  // namespace

// Unlike the JWT and basic fills, this one stores its record without asking shouldOmit, so a named
// entry ends up in the vendor map even with the method off.
void OAS::fillToken(const apidef::APIDefinition& api) {
  const apidef::AuthConfig* entry = namedEntry(api, "authToken");
  if (entry == nullptr) return;
  // fillAPIKeyScheme takes a pointer it can write through, so it gets a copy. The sources,
  // certificate flag, signature and vendor key below are read from that copy after the call;
  // reading *entry instead would miss any change made there.
  apidef::AuthConfig working = *entry;
  fillAPIKeyScheme(&working);
  auto token = reflect::Ptr<Token>::Make();
  token->Enabled = reflect::Ptr<bool>::Make(api.UseStandardAuth);
  token->AuthSources.Fill(working);
  auto auth = getVorlAuthentication();
  // Reads the certificate block as the document holds it now, so that block has to be filled
  // before this call to count. When it is enabled, the token record leaves its own certificate
  // flag off.
  const bool certificate_block = auth && auth->CertificateAuth && auth->CertificateAuth->Enabled;
  token->EnableClientCertificate = working.UseCertificate && !certificate_block;
  fillBlock(token->Signature, [&](Signature& s) { s.Fill(working); });
  vendorMap(*this)[working.Name] = reflect::Dynamic::Of(token);
}

void OAS::fillJWT(const apidef::APIDefinition& api) {
  const apidef::AuthConfig* entry = namedEntry(api, "jwt");
  if (entry == nullptr) return;
  const std::string name = entry->Name;
  // The document scheme and its requirement are written before the vendor record is judged, so
  // they stay even when shouldOmit drops that record further down.
  openapi3::SecurityScheme& scheme = ensureDocumentScheme(*this, name);
  scheme.Type = "http";
  scheme.Scheme = "bearer";
  scheme.BearerFormat = "JWT";
  registerInFirstRequirement(*this, name);

  JWT jwt;
  jwt.Enabled = api.EnableJWT;
  jwt.AuthSources.Fill(*entry);
  jwt.Source = api.JWTSource;
  for (const apidef::JWK& k : api.JWTJwksURIs) jwt.JwksURIs.push_back(JWK{k.URL, k.CacheTimeout});
  jwt.SigningMethod = api.JWTSigningMethod;
  jwt.IdentityBaseField = api.JWTIdentityBaseField;
  // Guarded so that an empty classic field gives no list rather than a list with one empty claim.
  // This value holds for a document without a JWT configuration; otherwise the merge below
  // replaces it.
  if (!api.JWTIdentityBaseField.empty()) jwt.SubjectClaims = {api.JWTIdentityBaseField};
  jwt.SkipKid = api.JWTSkipKid;
  jwt.PolicyFieldName = api.JWTPolicyFieldName;
  if (!api.JWTPolicyFieldName.empty()) jwt.BasePolicyClaims = {api.JWTPolicyFieldName};
  jwt.ClientBaseField = api.JWTClientIDBaseField;
  // Allocated up front because the merge and Scopes::Fill below write through it; reset again if
  // it ends up with nothing to store.
  jwt.Scopes.Allocate();
  jwt.DefaultPolicies = api.JWTDefaultPolicies;
  jwt.IssuedAtValidationSkew = api.JWTIssuedAtValidationSkew;
  jwt.NotBeforeValidationSkew = api.JWTNotBeforeValidationSkew;
  jwt.ExpiresAtValidationSkew = api.JWTExpiresAtValidationSkew;
  jwt.IDPClientIDMappingDisabled = api.IDPClientIDMappingDisabled;

  // Settings that only the extension holds survive a fill, and the claim
  // lists keep their further claims behind the classic one.
  if (auto existing = GetJWTConfiguration()) {
    // Classic "pol" over existing {"policy", "pol"} gives {"pol", "policy"}; an empty classic
    // field keeps the existing list whole. The old configuration has to be read before the vendor
    // entry is overwritten at the end, or these settings would be lost.
    jwt.BasePolicyClaims = jwt.PolicyFieldName.empty()
                               ? existing->BasePolicyClaims
                               : firstThenRest(jwt.PolicyFieldName, existing->BasePolicyClaims);
    jwt.SubjectClaims = jwt.IdentityBaseField.empty()
                            ? existing->SubjectClaims
                            : firstThenRest(jwt.IdentityBaseField, existing->SubjectClaims);
    jwt.AllowedIssuers = existing->AllowedIssuers;
    jwt.AllowedAudiences = existing->AllowedAudiences;
    jwt.AllowedSubjects = existing->AllowedSubjects;
    jwt.JTIValidation = existing->JTIValidation;
    if (existing->Scopes) {
      // The claims must be in place before Scopes::Fill runs, since it seeds the list with the
      // classic claim name just when the list is empty.
      const std::string& claim = api.Scopes.JWT.ScopeClaimName;
      jwt.Scopes->Claims =
          claim.empty() ? existing->Scopes->Claims : firstThenRest(claim, existing->Scopes->Claims);
    }
    if (!existing->CustomClaimValidation.empty()) {
      jwt.CustomClaimValidation = existing->CustomClaimValidation;
    }
  }
  jwt.Scopes->Fill(api.Scopes.JWT);
  if (shouldOmit(jwt.Scopes)) jwt.Scopes.reset();

  SecuritySchemes& vendor = vendorMap(*this);
  if (shouldOmit(jwt)) {
    // A record from an earlier fill would otherwise stay under this name and be read by the next
    // extract.
    if (auto it = vendor.find(name); it != vendor.end()) vendor.Items().erase(it);
    return;
  }
  vendor[name] = reflect::Dynamic::Of(reflect::Ptr<JWT>::Make(std::move(jwt)));
}

void OAS::fillBasic(const apidef::APIDefinition& api) {
  const apidef::AuthConfig* entry = namedEntry(api, "basic");
  if (entry == nullptr) return;
  const std::string name = entry->Name;
  openapi3::SecurityScheme& scheme = ensureDocumentScheme(*this, name);
  scheme.Type = "http";
  scheme.Scheme = "basic";
  registerInFirstRequirement(*this, name);

  // Built from the classic definition alone: unlike in fillJWT, nothing is merged from a record
  // already in the vendor map. That record is replaced or, when the new one is to be omitted,
  // erased.
  Basic basic;
  basic.Enabled = api.UseBasicAuth;
  basic.AuthSources.Fill(*entry);
  basic.DisableCaching = api.BasicAuth.DisableCaching;
  basic.CacheTTL = api.BasicAuth.CacheTTL;
  fillBlock(basic.ExtractCredentialsFromBody, [&](ExtractCredentialsFromBody& e) { e.Fill(api); });

  SecuritySchemes& vendor = vendorMap(*this);
  if (shouldOmit(basic)) {
    if (auto it = vendor.find(name); it != vendor.end()) vendor.Items().erase(it);
    return;
  }
  vendor[name] = reflect::Dynamic::Of(reflect::Ptr<Basic>::Make(std::move(basic)));
}

void OAS::fillOAuth(const apidef::APIDefinition& api) {
  const apidef::AuthConfig* entry = namedEntry(api, "oauth");
  if (entry == nullptr) return;
  const std::string name = entry->Name;
  fillOAuthScheme(api.Oauth2Meta.AllowedAccessTypes, name);

  OAuth oauth;
  oauth.Enabled = api.UseOauth2;
  oauth.AuthSources.Fill(*entry);
  oauth.AllowedAuthorizeTypes = api.Oauth2Meta.AllowedAuthorizeTypes;
  const auto& types = api.Oauth2Meta.AllowedAccessTypes;
  // The refresh token is a flag in the vendor record; extractOAuthTo gets the other access types
  // back from the flows of the document scheme. For {"refresh_token", "password"} the flag is
  // true.
  oauth.RefreshToken = std::find(types.begin(), types.end(), "refresh_token") != types.end();
  oauth.AuthLoginRedirect = api.Oauth2Meta.AuthorizeLoginRedirect;
  fillBlock(oauth.Notifications, [&](Notifications& n) { n.Fill(api.NotificationsDetails); });

  // An empty record stays as the name with a null value.
  vendorMap(*this)[name] = shouldOmit(oauth)
                               ? reflect::Dynamic()
                               : reflect::Dynamic::Of(reflect::Ptr<OAuth>::Make(std::move(oauth)));
}

void OAS::fillExternalOAuth(const apidef::APIDefinition& api) {
  // A named classic entry is used as it is. Without one, an enabled method gets a fresh entry
  // named "externalOAuth", so its providers still reach the document; otherwise the document is
  // left alone. An unnamed classic entry counts as none, and its sources are not read.
  apidef::AuthConfig entry;
  if (const apidef::AuthConfig* named = namedEntry(api, "externalOAuth")) {
    entry = *named;
  } else if (api.ExternalOAuth.Enabled) {
    entry = freshEntry("externalOAuth");
  } else {
    return;
  }
  fillOAuthSchemeForExternal(entry.Name);

  ExternalOAuth external;
  external.Enabled = api.ExternalOAuth.Enabled;
  external.AuthSources.Fill(entry);
  for (const apidef::Provider& classic : api.ExternalOAuth.Providers) {
    OAuthProvider provider;
    fillBlock(provider.JWT, [&](JWTValidation& j) { j.Fill(classic.JWT); });
    fillBlock(provider.Introspection, [&](Introspection& i) { i.Fill(classic.Introspection); });
    external.Providers.push_back(std::move(provider));
  }

  vendorMap(*this)[entry.Name] =
      shouldOmit(external)
          ? reflect::Dynamic()
          : reflect::Dynamic::Of(reflect::Ptr<ExternalOAuth>::Make(std::move(external)));
}

void OAS::extractTokenTo(apidef::APIDefinition* api, const std::string& name) {
  apidef::AuthConfig entry;
  // Starts from the entry already in api, unlike the other extracts, so fields that neither the
  // token record nor the document scheme sets keep their values.
  if (auto it = api->AuthConfigs.find("authToken"); it != api->AuthConfigs.end()) {
    entry = it->second;
  } else {
    entry.DisableHeader = true;
  }
  auto token = getVorlTokenAuth(name);
  // Written even when there is no token record, which then turns the method off. The other
  // extracts change their flag only when their vendor record exists.
  api->UseStandardAuth = token && token->Enabled && *token->Enabled;
  if (token) {
    token->AuthSources.ExtractTo(&entry);
    auto auth = getVorlAuthentication();
    if (token->EnableClientCertificate && !(auth && auth->CertificateAuth)) {
      entry.UseCertificate = true;
    }
    if (token->Signature) token->Signature->ExtractTo(&entry);
  }
  if (const openapi3::SecurityScheme* scheme = documentScheme(*this, name)) {
    // Applied after the vendor sources, so the document scheme decides the name for its own
    // location. With In "query" and Name "api_key", ParamName becomes "api_key" and UseParam true,
    // while header and cookie keep what they had.
    if (scheme->In == "query") {
      entry.ParamName = scheme->Name;
      entry.UseParam = true;
    } else if (scheme->In == "cookie") {
      entry.CookieName = scheme->Name;
      entry.UseCookie = true;
    } else if (scheme->In == "header") {
      entry.AuthHeaderName = scheme->Name;
      entry.DisableHeader = false;
    }
  }
  entry.Name = name;
  storeEntry(api, "authToken", std::move(entry));
}

void OAS::extractJWTTo(apidef::APIDefinition* api, const std::string& name) {
  apidef::AuthConfig entry = freshEntry(name);
  // Without a record the classic JWT fields stay as they are and just the fresh entry is stored.
  // SubjectClaims, BasePolicyClaims and the allowed lists are not copied back, so fillJWT has to
  // carry them over from the extension.
  if (auto jwt = getVorlJWTAuth(name)) {
    api->EnableJWT = jwt->Enabled;
    jwt->AuthSources.ExtractTo(&entry);
    api->JWTSource = jwt->Source;
    api->JWTJwksURIs = reflect::Slice<apidef::JWK>();
    for (const JWK& k : jwt->JwksURIs) {
      apidef::JWK classic;
      classic.URL = k.URL;
      classic.CacheTimeout = k.CacheTimeout;
      api->JWTJwksURIs.push_back(std::move(classic));
    }
    api->JWTSigningMethod = jwt->SigningMethod;
    api->JWTIdentityBaseField = jwt->IdentityBaseField;
    api->JWTSkipKid = jwt->SkipKid;
    api->JWTPolicyFieldName = jwt->PolicyFieldName;
    api->JWTClientIDBaseField = jwt->ClientBaseField;
    if (jwt->Scopes) {
      api->Scopes.JWT.ScopeClaimName = jwt->Scopes->ClaimName;
      // A new map replaces the old one, and a scope listed twice ends with its last policy.
      // Without a Scopes block the classic scope settings are not touched.
      api->Scopes.JWT.ScopeToPolicy = reflect::Map<std::string, std::string>::Empty();
      for (const ScopeToPolicy& m : jwt->Scopes->ScopeToPolicyMapping) {
        api->Scopes.JWT.ScopeToPolicy[m.Scope] = m.PolicyID;
      }
    }
    api->JWTDefaultPolicies = jwt->DefaultPolicies;
    api->JWTIssuedAtValidationSkew = jwt->IssuedAtValidationSkew;
    api->JWTNotBeforeValidationSkew = jwt->NotBeforeValidationSkew;
    api->JWTExpiresAtValidationSkew = jwt->ExpiresAtValidationSkew;
    api->IDPClientIDMappingDisabled = jwt->IDPClientIDMappingDisabled;
  }
  storeEntry(api, "jwt", std::move(entry));
}

void OAS::extractBasicTo(apidef::APIDefinition* api, const std::string& name) {
  apidef::AuthConfig entry = freshEntry(name);
  if (auto basic = getVorlBasicAuth(name)) {
    api->UseBasicAuth = basic->Enabled;
    basic->AuthSources.ExtractTo(&entry);
    api->BasicAuth.DisableCaching = basic->DisableCaching;
    api->BasicAuth.CacheTTL = basic->CacheTTL;
    // A null block leaves the classic body-extraction settings unchanged.
    if (basic->ExtractCredentialsFromBody) basic->ExtractCredentialsFromBody->ExtractTo(api);
  }
  storeEntry(api, "basic", std::move(entry));
}

void OAS::extractOAuthTo(apidef::APIDefinition* api, const std::string& name) {
  apidef::AuthConfig entry = freshEntry(name);
  if (auto oauth = getVorlOAuthAuth(name)) {
    api->UseOauth2 = oauth->Enabled;
    oauth->AuthSources.ExtractTo(&entry);
    api->Oauth2Meta.AllowedAuthorizeTypes = oauth->AllowedAuthorizeTypes;
    api->Oauth2Meta.AuthorizeLoginRedirect = oauth->AuthLoginRedirect;
    if (oauth->Notifications) oauth->Notifications->ExtractTo(&api->NotificationsDetails);
    // The list is emptied before the pushes here and from the flows below, so types from before do
    // not pile up. RefreshToken with authorization code and password flows gives {"refresh_token",
    // "authorization_code", "password"}.
    api->Oauth2Meta.AllowedAccessTypes = reflect::Slice<apidef::AccessRequestType>::Empty();
    if (oauth->RefreshToken) api->Oauth2Meta.AllowedAccessTypes.push_back("refresh_token");
  }
  const openapi3::SecurityScheme* scheme = documentScheme(*this, name);
  if (scheme != nullptr && scheme->Flows) {
    auto& types = api->Oauth2Meta.AllowedAccessTypes;
    if (scheme->Flows->AuthorizationCode) types.push_back("authorization_code");
    if (scheme->Flows->ClientCredentials) types.push_back("client_credentials");
    if (scheme->Flows->Password) types.push_back("password");
    if (scheme->Flows->Implicit) types.push_back("__implicit");
  }
  storeEntry(api, "oauth", std::move(entry));
}

void OAS::extractExternalOAuthTo(apidef::APIDefinition* api, const std::string& name) {
  apidef::AuthConfig entry = freshEntry(name);
  if (auto external = getVorlExternalOAuthAuth(name)) {
    api->ExternalOAuth.Enabled = external->Enabled;
    external->AuthSources.ExtractTo(&entry);
    api->ExternalOAuth.Providers = reflect::Slice<apidef::Provider>::Empty();
    for (const OAuthProvider& provider : external->Providers) {
      apidef::Provider classic;
      // An absent block leaves the default values in classic, and the provider is still appended,
      // so count and order carry over.
      if (provider.JWT) provider.JWT->ExtractTo(&classic.JWT);
      if (provider.Introspection) provider.Introspection->ExtractTo(&classic.Introspection);
      api->ExternalOAuth.Providers.push_back(std::move(classic));
    }
  }
  storeEntry(api, "externalOAuth", std::move(entry));
}

}  // namespace norq::gateway::apidef::oas
