/*
 * Converts security settings between an OpenAPI document with its vendor extension and the classic
 * API definition, in both directions. fillSecurity writes the vendor block first, then the schemes
 * kind by kind, and last divides the requirements between the document's list and the vendor list.
 * extractSecurityTo clears the classic record, copies the vendor block and the requirements, and
 * then extracts the schemes those requirements name. Vendor scheme entries are dynamic values that
 * start as raw maps and are replaced in place by typed records, so even a lookup can change the
 * document, and whether an entry is typed yet affects how its name is classified.
 */
#include "gateway/apidef/oas/security.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "gateway/apidef/oas/oas.h"
#include "gateway/apidef/oas/oas_frame.h"
#include "gateway/apidef/oas/oauth2.h"

namespace norq::gateway::apidef::oas {

namespace {

using Requirements = reflect::Slice<reflect::Slice<std::string>>;
using ScopesList = reflect::Slice<reflect::Map<std::string, reflect::Slice<std::string>>>;

bool onFixedProprietaryList(std::string_view name) {
  return std::find(kProprietaryAuthSchemes.begin(), kProprietaryAuthSchemes.end(), name) !=
         kProprietaryAuthSchemes.end();
}

// True only for a non-null record of exactly kind R; a raw map, another kind or a null pointer
// gives false.
template <class R>
bool holdsRecord(const reflect::Dynamic& v) {
  const auto* typed = v.As<reflect::Ptr<R>>();
  return typed != nullptr && *typed;
}

// The vendor scheme entry of name as a typed record of kind R (see the
// accessors in oas.h).
template <class R>
reflect::Ptr<R> vendorRecord(OAS& doc, const std::string& name) {
  SecuritySchemes* schemes = doc.getVorlSecuritySchemes();
  if (schemes == nullptr) return nullptr;
  auto it = schemes->find(name);
  // A missing or nil entry yields null rather than a new record, so a lookup never adds a scheme
  // to the extension.
  if (it == schemes->end() || it->second.IsNil()) return nullptr;
  if (holdsRecord<R>(it->second)) return *it->second.As<reflect::Ptr<R>>();
  auto record = reflect::Ptr<R>::Make();
  // Storing the typed record back makes later calls return the same record, so edits through it
  // reach the document. When the conversion does not succeed the entry keeps its stored value, yet
  // the caller still gets a non-null record.
  if (toStructIfMap(it->second, record.get())) it->second = reflect::Dynamic::Of(record);
  return record;
}

// All three fields must match exactly; a bearer scheme with another or no bearer format is not a
// JWT scheme and is typed as a token by initializeVendorSchemes.
bool isJWTScheme(const openapi3::SecurityScheme* s) {
  return s != nullptr && s->Type == "http" && s->Scheme == "bearer" && s->BearerFormat == "JWT";
}

// The names of a requirement, in the map's (byte) order.
std::vector<std::string> namesOf(const openapi3::SecurityRequirement& req) {
  std::vector<std::string> names;
  for (const auto& [name, scopes] : req) names.push_back(name);
  return names;
}

// The result is empty but never nil, even when the source list is nil.
reflect::Slice<std::string> copyOf(const reflect::Slice<std::string>& scopes) {
  reflect::Slice<std::string> out = reflect::Slice<std::string>::Empty();
  for (const std::string& s : scopes) out.push_back(s);
  return out;
}

// The vendor scheme names that are not proprietary, in byte order.
std::vector<std::string> standardVendorNames(OAS& doc) {
  std::vector<std::string> names;
  SecuritySchemes* schemes = doc.getVorlSecuritySchemes();
  if (schemes == nullptr) return names;
  // The names are gathered first, so the map is not being iterated while isProprietaryAuthScheme
  // goes through the extension again.
  std::vector<std::string> all;
  for (const auto& [name, value] : *schemes) all.push_back(name);
  for (const std::string& name : all) {
    if (!doc.isProprietaryAuthScheme(name)) names.push_back(name);
  }
  return names;
}

// Fills gaps only: a URL already in the flow is kept, and the two flags say which URLs this kind
// of flow needs. The implicit flow, for example, passes true and false and gets no token URL.
void fillFlow(reflect::Ptr<openapi3::OAuthFlow>& flow, bool authorization, bool token) {
  if (!flow) flow.Allocate();
  if (authorization && flow->AuthorizationURL.empty()) {
    flow->AuthorizationURL = kDefaultOAuthAuthorizationURL;
  }
  if (token && flow->TokenURL.empty()) flow->TokenURL = kDefaultOAuthTokenURL;
  if (flow->Scopes.IsNil()) flow->Scopes.MakeEmpty();
}

openapi3::SecurityRequirement emptyRequirement() {
  openapi3::SecurityRequirement req;
  req.MakeEmpty();
  return req;
}

}  // namespace

// The pointer is not owning: it refers to the value held by the document and must not be kept
// after that entry is removed or replaced.
openapi3::SecurityScheme* documentScheme(openapi3::T& doc, const std::string& name) {
  if (!doc.Components) return nullptr;
  auto it = doc.Components->SecuritySchemes.find(name);
  if (it == doc.Components->SecuritySchemes.end() || !it->second || !it->second->Value) {
    return nullptr;
  }
  return it->second->Value.get();
}

// Each level is allocated only when absent, so the fields of an existing scheme survive and the
// fill methods can overwrite just the ones they set.
openapi3::SecurityScheme& ensureDocumentScheme(openapi3::T& doc, const std::string& name) {
  if (!doc.Components) doc.Components.Allocate();
  openapi3::SecuritySchemes& schemes = doc.Components->SecuritySchemes;
  if (schemes.IsNil()) schemes.MakeEmpty();
  auto& ref = schemes[name];
  if (!ref) ref.Allocate();
  if (!ref->Value) ref->Value.Allocate();
  return *ref->Value;
}

// Touches only the first requirement. During fillSecurity this is provisional: the list is rebuilt
// afterwards in compliant mode, and otherwise whenever there are classic requirements or standard
// vendor names.
void registerInFirstRequirement(openapi3::T& doc, const std::string& name) {
  if (doc.Security.empty()) doc.Security.push_back(openapi3::SecurityRequirement());
  openapi3::SecurityRequirement& first = doc.Security[0];
  if (first.IsNil()) first.MakeEmpty();
  if (!first.contains(name)) first[name] = reflect::Slice<std::string>::Empty();
}

// Has to run before the vendor block is extracted: it drops settings the document no longer
// carries, and running it later would wipe what the extraction has just written.
void resetSecuritySchemes(apidef::APIDefinition* api) {
  api->AuthConfigs = reflect::Map<std::string, apidef::AuthConfig>();
  api->UseOauth2 = false;
  api->UseOpenID = false;
  api->UseBasicAuth = false;
  api->EnableSignatureChecking = false;
  api->EnableJWT = false;
  api->JWTSkipKid = false;
  api->UseStandardAuth = false;
  api->CustomPluginAuthEnabled = false;
  api->Oauth2Meta = apidef::OAuthMeta();
  api->NotificationsDetails = apidef::NotificationsManager();
  api->BasicAuth = apidef::BasicAuthMeta();
  api->OpenIDOptions = apidef::OpenIDOptions();
  api->ExternalOAuth = apidef::ExternalOAuth();
  api->Scopes.JWT = apidef::ScopeClaim();
  api->Scopes.OIDC = apidef::ScopeClaim();
  api->HmacAllowedClockSkew = 0;
  api->JWTIssuedAtValidationSkew = 0;
  api->JWTNotBeforeValidationSkew = 0;
  api->JWTExpiresAtValidationSkew = 0;
  api->HmacAllowedAlgorithms = reflect::Slice<std::string>();
  api->JWTJwksURIs = reflect::Slice<apidef::JWK>();
  api->JWTDefaultPolicies = reflect::Slice<std::string>();
  api->JWTSource.clear();
  api->JWTSigningMethod.clear();
  api->JWTIdentityBaseField.clear();
  api->JWTPolicyFieldName.clear();
  api->JWTClientIDBaseField.clear();
  api->CustomMiddleware.AuthCheck = apidef::MiddlewareDefinition();
  api->CustomMiddleware.AuthCheck.Disabled = true;
  api->CustomMiddleware.IdExtractor = apidef::MiddlewareIdExtractor();
  api->CustomMiddleware.IdExtractor.Disabled = true;
}

void initializeVendorSchemes(OAS& doc) {
  if (!doc.Components) return;
  // Collected up front so that the accessors, which write to the vendor extension, do not run
  // inside the iteration over the document's schemes.
  std::vector<std::pair<std::string, openapi3::SecurityScheme*>> schemes;
  for (auto& [name, ref] : doc.Components->SecuritySchemes) {
    if (ref && ref->Value) schemes.emplace_back(name, ref->Value.get());
  }
  for (const auto& [name, scheme] : schemes) {
    if (scheme->Type == "http" && scheme->Scheme == "basic") {
      // The result is dropped on purpose: the call is made for its side effect of replacing a raw
      // map with a typed record. Kinds without a branch here, such as openIdConnect, stay as they
      // are.
      doc.getVorlBasicAuth(name);
    } else if (scheme->Type == "http" && scheme->Scheme == "bearer") {
      if (scheme->BearerFormat == "JWT") {
        doc.getVorlJWTAuth(name);
      } else {
        doc.getVorlTokenAuth(name);
      }
    } else if (scheme->Type == "apiKey") {
      doc.getVorlTokenAuth(name);
    } else if (scheme->Type == "oauth2") {
      // The document type oauth2 covers three vendor kinds, so the vendor entry decides: first an
      // OAuth2 record, then external OAuth, and plain OAuth for the rest. Without an entry there
      // is nothing to type.
      SecuritySchemes* vendor = doc.getVorlSecuritySchemes();
      if (vendor == nullptr) continue;
      auto it = vendor->find(name);
      if (it == vendor->end()) continue;
      if (auto oauth2 = doc.asOAuth2Scheme(it->second)) {
        it->second = reflect::Dynamic::Of(oauth2);
        continue;
      }
      // A scratch record tests for providers without altering the entry; converting the entry
      // itself at this point would fix its kind before it is known.
      ExternalOAuth probe;
      if (holdsRecord<ExternalOAuth>(it->second) ||
          (toStructIfMap(it->second, &probe) && !probe.Providers.empty())) {
        doc.getVorlExternalOAuthAuth(name);
      } else {
        doc.getVorlOAuthAuth(name);
      }
    }
  }
}

reflect::Ptr<Authentication> OAS::getVorlAuthentication() {
  auto ext = GetVorlExtension();
  if (!ext) return nullptr;
  return ext->Server.Authentication;
}

// The pointer leads into the block held by the extension, so it is valid only while the extension
// keeps that block. Null means there is no extension or no block, which differs from an empty map.
SecuritySchemes* OAS::getVorlSecuritySchemes() {
  auto auth = getVorlAuthentication();
  if (!auth) return nullptr;
  return &auth->SecuritySchemes;
}

// An untyped entry becomes whatever record kind is asked for first, so callers of this accessor
// and the ones below must settle the kind from the document scheme before calling.
reflect::Ptr<Token> OAS::getVorlTokenAuth(const std::string& name) {
  return vendorRecord<Token>(*this, name);
}
reflect::Ptr<JWT> OAS::getVorlJWTAuth(const std::string& name) {
  return vendorRecord<JWT>(*this, name);
}
reflect::Ptr<Basic> OAS::getVorlBasicAuth(const std::string& name) {
  return vendorRecord<Basic>(*this, name);
}
reflect::Ptr<OAuth> OAS::getVorlOAuthAuth(const std::string& name) {
  return vendorRecord<OAuth>(*this, name);
}
reflect::Ptr<ExternalOAuth> OAS::getVorlExternalOAuthAuth(const std::string& name) {
  return vendorRecord<ExternalOAuth>(*this, name);
}

// The checks run from firm to weak evidence: the fixed names, then use in a vendor requirement
// without a document scheme, then the state of the vendor entry. A name with no vendor entry that
// passes the first two checks counts as standard.
bool OAS::isProprietaryAuthScheme(const std::string& name) {
  if (onFixedProprietaryList(name)) return true;
  auto auth = getVorlAuthentication();
  if (!auth) return false;
  bool in_vendor_requirement = false;
  for (const auto& req : auth->Security) {
    if (std::find(req.begin(), req.end(), name) != req.end()) in_vendor_requirement = true;
  }
  const bool declared = Components && Components->SecuritySchemes.contains(name);
  // A name that the document declares is not settled here, even when a vendor requirement lists
  // it; its vendor entry decides below.
  if (in_vendor_requirement && !declared) return true;
  auto it = auth->SecuritySchemes.find(name);
  if (it == auth->SecuritySchemes.end()) return false;
  const reflect::Dynamic& v = it->second;
  // Only a typed record marks the entry as standard, so one that is still a raw map falls through
  // to true. Callers therefore need the entries typed before they classify names.
  if (holdsRecord<Token>(v) || holdsRecord<JWT>(v) || holdsRecord<Basic>(v) ||
      holdsRecord<OAuth>(v) || holdsRecord<ExternalOAuth>(v) || holdsRecord<OAuth2>(v)) {
    return false;
  }
  return true;
}

// Finds the names outside the fixed list that share a vendor requirement with a fixed one. For
// [["hmac","jwtA"],["jwtB"]] the result is {"jwtA"}, because the second requirement holds no fixed
// name.
std::set<std::string> OAS::identifyMixedVendorAuthSchemes() {
  std::set<std::string> mixed;
  auto auth = getVorlAuthentication();
  if (!auth) return mixed;
  for (const auto& req : auth->Security) {
    const bool has_fixed = std::any_of(req.begin(), req.end(), onFixedProprietaryList);
    const bool has_other = std::any_of(
        req.begin(), req.end(), [](const std::string& n) { return !onFixedProprietaryList(n); });
    if (!has_fixed || !has_other) continue;
    for (const std::string& n : req) {
      if (!onFixedProprietaryList(n)) mixed.insert(n);
    }
  }
  return mixed;
}

// The index ties a requirement to its scopes entry, so both lists must be in the same order. A
// position past the end or an unlisted name gives an empty list.
reflect::Slice<std::string> OAS::requirementScopes(const ScopesList& scopes, size_t index,
                                                   const std::string& name) {
  const openapi3::SecurityScheme* scheme = documentScheme(*this, name);
  // OpenAPI 3.0 gives scopes a meaning only for these two types; for other schemes the
  // requirement's list has to be empty, whatever the classic record holds.
  if (scheme == nullptr || (scheme->Type != "oauth2" && scheme->Type != "openIdConnect") ||
      index >= scopes.size()) {
    return reflect::Slice<std::string>::Empty();
  }
  auto it = scopes[index].find(name);
  if (it == scopes[index].end()) return reflect::Slice<std::string>::Empty();
  return copyOf(it->second);
}

// Pushes one empty scopes map for each vendor requirement to keep both lists equally long. Two
// document requirements and one vendor requirement end as three and three, and fillSecurity can
// match them by index again.
void OAS::appendVendorSecurityRequirements(Requirements* requirements, ScopesList* scopes) {
  auto auth = getVorlAuthentication();
  if (!auth) return;
  for (const auto& req : auth->Security) {
    requirements->push_back(req);
    scopes->push_back(reflect::Map<std::string, reflect::Slice<std::string>>::Empty());
  }
}

// Moves one key location out of the entry into the document scheme, since an apiKey scheme can
// hold just one; the other locations stay in the entry. An entry with header "Authorization" and
// query "k" gives a header scheme and keeps only "k".
void OAS::fillAPIKeyScheme(apidef::AuthConfig* entry) {
  openapi3::SecurityScheme& scheme = ensureDocumentScheme(*this, entry->Name);
  std::string in;
  std::string name;
  // A location already set in the scheme wins over the order header, query, cookie, so refilling a
  // document does not move its key elsewhere.
  if (scheme.In == "header" || (scheme.In.empty() && !entry->DisableHeader)) {
    in = "header";
    name = std::exchange(entry->AuthHeaderName, "");
    entry->DisableHeader = true;
  } else if (scheme.In == "query" || (scheme.In.empty() && entry->UseParam)) {
    in = "query";
    name = std::exchange(entry->ParamName, "");
    entry->UseParam = false;
  } else if (scheme.In == "cookie" || (scheme.In.empty() && entry->UseCookie)) {
    in = "cookie";
    name = std::exchange(entry->CookieName, "");
    entry->UseCookie = false;
  }
  // When no location applies, both name and location are written as empty strings.
  scheme.Name = name;
  scheme.In = in;
  scheme.Type = "apiKey";
  registerInFirstRequirement(*this, entry->Name);
}

// Access types without a flow of their own are passed over: {"refresh_token",
// "authorization_code", "password"} fills the authorization code flow with both URLs and the
// password flow with a token URL. Flows already present but not listed are kept.
void OAS::fillOAuthScheme(const reflect::Slice<apidef::AccessRequestType>& accessTypes,
                          const std::string& name) {
  openapi3::SecurityScheme& scheme = ensureDocumentScheme(*this, name);
  auto flows = scheme.Flows ? scheme.Flows : reflect::Ptr<openapi3::OAuthFlows>::Make();
  for (const apidef::AccessRequestType& type : accessTypes) {
    if (type == "authorization_code") {
      fillFlow(flows->AuthorizationCode, true, true);
    } else if (type == "client_credentials") {
      fillFlow(flows->ClientCredentials, false, true);
    } else if (type == "password") {
      fillFlow(flows->Password, false, true);
    } else if (type == "__implicit") {
      fillFlow(flows->Implicit, true, false);
    }
  }
  scheme.Type = "oauth2";
  scheme.Flows = flows;
  registerInFirstRequirement(*this, name);
}

void OAS::fillOAuthSchemeForExternal(const std::string& name) {
  openapi3::SecurityScheme& scheme = ensureDocumentScheme(*this, name);
  auto flows = scheme.Flows ? scheme.Flows : reflect::Ptr<openapi3::OAuthFlows>::Make();
  // There are no access types to choose from here, so the authorization code flow is always the
  // one filled.
  fillFlow(flows->AuthorizationCode, true, true);
  scheme.Type = "oauth2";
  scheme.Flows = flows;
  registerInFirstRequirement(*this, name);
}

// Returns the first JWT record that the requirements lead to, or null. The document scheme must be
// a JWT scheme; the vendor entry alone is not enough.
reflect::Ptr<JWT> OAS::GetJWTConfiguration() {
  auto auth = getVorlAuthentication();
  if (!auth) return nullptr;
  std::vector<std::string> vendor_names;
  for (const auto& [name, value] : auth->SecuritySchemes) vendor_names.push_back(name);
  auto qualifies = [&](const std::string& name) {
    return isJWTScheme(documentScheme(*this, name));
  };
  const std::string& mode = auth->SecurityProcessingMode;
  // An empty mode means legacy, where only the first requirement counts. With several candidates
  // in it, the order of the vendor scheme map decides.
  if (mode.empty() || mode == kSecurityProcessingModeLegacy) {
    if (Security.empty()) return nullptr;
    for (const std::string& name : vendor_names) {
      if (Security[0].contains(name) && qualifies(name)) return getVorlJWTAuth(name);
    }
    return nullptr;
  }
  // In the other modes the document's requirements are searched in order, and the vendor's come
  // after them.
  for (const auto& req : Security) {
    for (const std::string& name : vendor_names) {
      if (req.contains(name) && qualifies(name)) return getVorlJWTAuth(name);
    }
  }
  const Requirements vendor_requirements = auth->Security;
  for (const auto& req : vendor_requirements) {
    for (const std::string& name : req) {
      if (!qualifies(name)) continue;
      // These names come from the requirement and not from the vendor map, so an entry can be
      // missing; the search then goes on to the next name.
      if (auto jwt = getVorlJWTAuth(name)) return jwt;
    }
  }
  return nullptr;
}

void OAS::fillSecurity(const apidef::APIDefinition& api) {
  auto ext = GetVorlExtension();
  if (!ext) return;
  // Held by reference so that both the allocation here and the reset at the end act on the
  // extension's own slot.
  reflect::Ptr<Authentication>& auth = ext->Server.Authentication;
  if (!auth) auth.Allocate();

  Requirements requirements = api.SecurityRequirements;
  const ScopesList& scopes = api.SecurityRequirementScopes;
  // The loops below use one index for both lists, so differing lengths would pair scopes with the
  // wrong requirement. One requirement against two scopes entries is replaced by two name lists
  // taken from the scopes. If either list is empty, nothing is rebuilt.
  if (!requirements.empty() && !scopes.empty() && requirements.size() != scopes.size()) {
    requirements = Requirements();
    for (const auto& entry : scopes) {
      reflect::Slice<std::string> names;
      for (const auto& [name, list] : entry) names.push_back(name);
      requirements.push_back(std::move(names));
    }
  }

  // A token record that asks for a client certificate itself is the older
  // form of the switch: it stays there, not in certificateAuth.
  bool older_certificate_form = false;
  if (auto it = api.AuthConfigs.find("authToken");
      it != api.AuthConfigs.end() && !it->second.Name.empty()) {
    auto token = getVorlTokenAuth(it->second.Name);
    // Decided before auth->Fill, on the block as it was stored. An enabled certificateAuth there
    // means the newer form is in use, and it is kept.
    older_certificate_form = token && token->EnableClientCertificate &&
                             !(auth->CertificateAuth && auth->CertificateAuth->Enabled);
  }
  if (auth->SecuritySchemes.IsNil()) auth->SecuritySchemes.MakeEmpty();
  auth->Fill(api);
  if (older_certificate_form) auth->CertificateAuth.reset();
  if (!Components) Components.Allocate();

  // The kinds are filled before any requirement is divided, because isProprietaryAuthScheme takes
  // an entry without a typed record for a proprietary one.
  fillToken(api);
  fillJWT(api);
  fillBasic(api);
  fillOAuth(api);
  fillExternalOAuth(api);
  fillOAuth2();

  Requirements vendor;
  const bool compliant = auth->SecurityProcessingMode == kSecurityProcessingModeCompliant;
  if (compliant) {
    Security = openapi3::SecurityRequirements();
    if (!requirements.empty()) {
      for (size_t i = 0; i < requirements.size(); ++i) {
        std::vector<std::string> proprietary;
        std::vector<std::string> standard;
        for (const std::string& name : requirements[i]) {
          (isProprietaryAuthScheme(name) ? proprietary : standard).push_back(name);
        }
        // In compliant mode one proprietary name sends the whole requirement to the vendor list:
        // {"hmac","jwtA"} goes there undivided, because the two names are required together and
        // splitting them would turn them into alternatives.
        if (!proprietary.empty()) {
          if (standard.empty()) {
            vendor.push_back(reflect::Slice<std::string>(proprietary));
          } else {
            vendor.push_back(requirements[i]);
          }
          continue;
        }
        // A requirement without names is dropped; written out as an empty object it would mean in
        // OpenAPI that access without credentials is allowed.
        if (standard.empty()) continue;
        openapi3::SecurityRequirement req = emptyRequirement();
        for (const std::string& name : standard) req[name] = requirementScopes(scopes, i, name);
        Security.push_back(std::move(req));
      }
    } else if (auto names = standardVendorNames(*this); !names.empty()) {
      openapi3::SecurityRequirement req = emptyRequirement();
      for (const std::string& name : names) req[name] = reflect::Slice<std::string>::Empty();
      Security.push_back(std::move(req));
    }
    // Replaced only when there is something to write, so a vendor list already in the block is not
    // cleared by an empty result.
    if (!vendor.empty()) auth->Security = std::move(vendor);
  } else if (!requirements.empty()) {
    openapi3::SecurityRequirements document;
    document.MakeEmpty();
    for (size_t i = 0; i < requirements.size(); ++i) {
      openapi3::SecurityRequirement req = emptyRequirement();
      reflect::Slice<std::string> proprietary;
      // Unlike compliant mode, this divides a requirement by name: {"hmac","jwtA"} gives the
      // document jwtA and the vendor list ["hmac"].
      for (const std::string& name : requirements[i]) {
        if (isProprietaryAuthScheme(name)) {
          proprietary.push_back(name);
        } else {
          req[name] = requirementScopes(scopes, i, name);
        }
      }
      // A requirement made up of proprietary names alone leaves nothing for the document, and the
      // empty object is not written.
      if (!req.empty()) document.push_back(std::move(req));
      if (!proprietary.empty()) vendor.push_back(std::move(proprietary));
    }
    Security = std::move(document);
    if (!vendor.empty()) auth->Security = std::move(vendor);
  } else if (auto names = standardVendorNames(*this); !names.empty()) {
    openapi3::SecurityRequirement req = emptyRequirement();
    // Position 0 is right because the extraction stores a lone one-name requirement as scopes
    // only: [{"oauthA":["read"]}] with no requirement list comes back as a single requirement with
    // the scope "read".
    for (const std::string& name : names) req[name] = requirementScopes(scopes, 0, name);
    Security = openapi3::SecurityRequirements{std::move(req)};
  }

  // Undoes the earlier MakeEmpty when no scheme was filled, so shouldOmit sees the map in its
  // default state.
  if (auth->SecuritySchemes.empty()) auth->SecuritySchemes = SecuritySchemes();
  if (shouldOmit(auth)) auth.reset();
}

void OAS::extractSecurityTo(apidef::APIDefinition* api) {
  auto ext = GetVorlExtension();
  if (!ext) return;
  if (ext->undecoded.contains(std::string(kServerBlock))) {
    // The stored authentication settings could not be read: writing the
    // empty block's values would switch authentication off. The API keeps
    // the classic settings it had and is never left open.
    api->UseKeylessAccess = false;
    log()
        .WithField("apiID", ext->Info.ID)
        .Error(
            "authentication settings not converted: the server block could "
            "not be decoded");
    return;
  }
  reflect::Ptr<Authentication>& slot = ext->Server.Authentication;
  // With no stored block an empty one stands in, so the lookups below find something to read and
  // the classic settings are written from empty values.
  const bool temporary = !slot;
  if (temporary) slot.Allocate();
  const auto auth = slot;
  // Takes the temporary block out again on every way out, including the early return below, so
  // that extracting does not add an authentication block to the document.
  struct Restore {
    reflect::Ptr<Authentication>& slot;
    bool temporary;
    ~Restore() {
      if (temporary) slot.reset();
    }
  } restore{slot, temporary};

  resetSecuritySchemes(api);
  auth->ExtractTo(api);
  if (api->AuthConfigs.IsNil()) api->AuthConfigs.MakeEmpty();
  api->SecurityRequirements = Requirements();
  api->SecurityRequirementScopes = ScopesList();

  const bool compliant = auth->SecurityProcessingMode == kSecurityProcessingModeCompliant;
  const bool document_counts =
      !Security.empty() && Components && !Components->SecuritySchemes.empty();
  // Vendor requirements take part only in compliant mode; in the other modes the document's list
  // alone decides.
  const bool vendor_counts = compliant && !auth->Security.empty();
  if (!document_counts && !vendor_counts) return;

  auto scopesOf = [](const openapi3::SecurityRequirement& req) {
    reflect::Map<std::string, reflect::Slice<std::string>> map =
        reflect::Map<std::string, reflect::Slice<std::string>>::Empty();
    for (const auto& [name, list] : req) map[name] = copyOf(list);
    return map;
  };
  std::vector<openapi3::SecurityRequirement> to_process;
  if (compliant) {
    api->SecurityRequirements = Requirements::Empty();
    ScopesList collected;
    const std::set<std::string> mixed = identifyMixedVendorAuthSchemes();
    for (const auto& req : Security) {
      const std::vector<std::string> names = namesOf(req);
      // A lone name that also sits in a mixed vendor requirement is left out. With {"jwtA"} in the
      // document and ["hmac","jwtA"] in the vendor list, keeping both would make jwtA alone an
      // accepted alternative to the pair.
      if (names.size() == 1 && mixed.contains(names[0])) continue;
      api->SecurityRequirements.push_back(reflect::Slice<std::string>(names));
      collected.push_back(scopesOf(req));
    }
    appendVendorSecurityRequirements(&api->SecurityRequirements, &collected);
    api->SecurityRequirementScopes = std::move(collected);
    // All document requirements are processed, including those left out of the classic list above,
    // because their scheme settings still have to be extracted.
    for (const auto& req : Security) to_process.push_back(req);
    for (const auto& names : auth->Security) {
      openapi3::SecurityRequirement req = emptyRequirement();
      for (const std::string& name : names) req[name] = reflect::Slice<std::string>::Empty();
      to_process.push_back(std::move(req));
    }
  } else {
    if (Security.size() > 1) {
      for (const auto& req : Security) {
        const std::vector<std::string> names = namesOf(req);
        api->SecurityRequirements.push_back(reflect::Slice<std::string>(names));
        api->SecurityRequirementScopes.push_back(scopesOf(req));
      }
    } else if (Security.size() == 1) {
      api->SecurityRequirementScopes = ScopesList{scopesOf(Security[0])};
      const std::vector<std::string> names = namesOf(Security[0]);
      // A single requirement becomes a name list only when it joins several names: {"jwtA","key"}
      // gives [["jwtA","key"]], while {"key"} alone leaves the list unset and is recorded through
      // its scopes.
      if (names.size() > 1) {
        api->SecurityRequirements = Requirements{reflect::Slice<std::string>(names)};
      }
    }
    // Security[0] exists here: outside compliant mode the early return above lets only a non-empty
    // document list through.
    if (auth->Enabled || !auth->SecuritySchemes.empty()) to_process.push_back(Security[0]);
  }

  for (const auto& req : to_process) {
    std::vector<std::string> api_keys;
    for (const auto& [name, list] : req) {
      const openapi3::SecurityScheme* s = documentScheme(*this, name);
      if (s != nullptr && s->Type == "apiKey") api_keys.push_back(name);
    }
    // The classic record has one authToken slot, so one API key must be chosen: the first in name
    // order that is explicitly enabled. An unset switch does not count, so with "a" unset and "b"
    // enabled, "b" is taken.
    if (api_keys.size() > 1) {
      for (const std::string& name : api_keys) {
        auto token = getVorlTokenAuth(name);
        if (token && token->Enabled && *token->Enabled) {
          extractTokenTo(api, name);
          break;
        }
      }
      // Falls back to the first key by name when the slot is still unnamed; an entry from an
      // earlier requirement also counts as filled and is kept.
      auto it = api->AuthConfigs.find("authToken");
      if (it == api->AuthConfigs.end() || it->second.Name.empty()) {
        extractTokenTo(api, api_keys[0]);
      }
    }
    for (const auto& [name, list] : req) {
      const openapi3::SecurityScheme* s = documentScheme(*this, name);
      // Names from the vendor list without a document scheme, such as hmac, end here; there is no
      // scheme to extract for them.
      if (s == nullptr) continue;
      if (s->Type == "apiKey") {
        if (api_keys.size() <= 1) extractTokenTo(api, name);
      } else if (isJWTScheme(s)) {
        extractJWTTo(api, name);
      } else if (s->Type == "http" && s->Scheme == "basic") {
        extractBasicTo(api, name);
      } else if (s->Type == "oauth2") {
        auto it = auth->SecuritySchemes.find(name);
        if (it == auth->SecuritySchemes.end() || it->second.IsNil()) continue;
        // An OAuth2 scheme lives only in the extension: it is typed in
        // place and has no classic settings.
        if (auto oauth2 = asOAuth2Scheme(it->second)) {
          it->second = reflect::Dynamic::Of(oauth2);
          continue;
        }
        // Providers tell external OAuth from plain OAuth. The raw map is tried on a scratch
        // record, so the entry is not converted before its kind is known.
        bool has_providers = false;
        if (holdsRecord<ExternalOAuth>(it->second)) {
          has_providers = !(*it->second.As<reflect::Ptr<ExternalOAuth>>())->Providers.empty();
        } else {
          ExternalOAuth probe;
          has_providers = toStructIfMap(it->second, &probe) && !probe.Providers.empty();
        }
        if (has_providers) {
          extractExternalOAuthTo(api, name);
        } else {
          extractOAuthTo(api, name);
        }
      }
    }
  }
}

}  // namespace norq::gateway::apidef::oas
