/*
 * Validates an API definition by running the OpenAPI library's document check and the model's own
 * checks, then joining their results, so a failure in one check does not hide those of the others.
 * Both public entry points use one routine and differ only in a flag, which selects the
 * protected-resource metadata check and is passed to the check of the MCP-server extension's
 * placement. The compliant-mode check gathers the scheme names used by the requirements at both
 * levels and compares them with the methods that are switched on.
 */
#include "gateway/apidef/oas/validate.h"

#include <set>
#include <string>
#include <vector>

#include "base/gofmt.h"
#include "encoding/json/decode.h"
#include "encoding/json/raw_message.h"
#include "gateway/apidef/oas/authentication.h"
#include "gateway/apidef/oas/oas.h"
#include "openapi3/validation_options.h"

namespace norq::gateway::apidef::oas {

namespace {

using reflect::Dynamic;

// A 3.1 document's schemas and examples are checked by JSON Schema
// 2020-12 rules: the caller's options, then that option, in a new list.
openapi3::ValidationOptionList documentOptions(const openapi3::T& doc,
                                               const openapi3::ValidationOptionList& opts) {
  if (!doc.IsOpenAPI3_1()) return opts;
  // The caller's list is const and may be used for other documents, so the extra option goes into
  // a copy.
  openapi3::ValidationOptionList with = opts;
  with.push_back(openapi3::EnableJSONSchema2020Validation());
  return with;
}

// The result tells whether the value holds an R, not whether it is enabled. A null pointer of the
// right type still counts as a match, with the flag false; on a mismatch the flag is left as it
// was.
template <class R>
bool enabledRecord(const Dynamic& value, bool* enabled) {
  const auto* p = value.As<reflect::Ptr<R>>();
  if (p == nullptr) return false;
  *enabled = *p && (*p)->Enabled;
  return true;
}

// Whether a vendor scheme entry switches its method on: a typed record's
// flag (a Token's only when present), or a raw object's "enabled" holding
// the boolean true. Other entries (ExternalOAuth, OAuth2, anything else)
// never count.
bool enabledScheme(const Dynamic& value) {
  // A Token's flag is itself a pointer, so it needs a null check of its own and cannot go through
  // enabledRecord.
  if (const auto* token = value.As<reflect::Ptr<Token>>()) {
    return *token && (*token)->Enabled && *(*token)->Enabled;
  }
  bool enabled = false;
  // The chain stops at the first matching type, even when that record is disabled. A disabled JWT
  // thus returns false here and never reaches the raw-object lookup below.
  if (enabledRecord<JWT>(value, &enabled) || enabledRecord<Basic>(value, &enabled) ||
      enabledRecord<OAuth>(value, &enabled) || enabledRecord<HMAC>(value, &enabled) ||
      enabledRecord<OIDC>(value, &enabled) ||
      enabledRecord<CustomPluginAuthentication>(value, &enabled)) {
    return enabled;
  }
  // Declared outside the branch because object may point to it until the end of the function.
  Dynamic::Object decoded;
  const Dynamic::Object* object = value.As<Dynamic::Object>();
  if (const auto* raw = value.As<encoding::json::RawMessage>()) {
    // Text that does not decode as an object counts as switched off and raises no error here.
    if (encoding::json::Unmarshal(raw->view(), &decoded)) return false;
    object = &decoded;
  }
  if (object == nullptr) return false;
  auto it = object->find("enabled");
  if (it == object->end()) return false;
  // Only a real boolean passes: the string "true" gives a null pointer and counts as off.
  const bool* flag = it->second.As<bool>();
  return flag != nullptr && *flag;
}

std::string joinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += " and ";
    out += name;
  }
  return out;
}

base::Error validateDefinition(OAS& doc, const base::Context& ctx,
                               const openapi3::ValidationOptionList& opts, bool isMCP) {
  std::vector<base::Error> errs;
  // The qualified name is needed: a plain doc.Validate would pick OAS::Validate, which calls this
  // function again without end. The order of these calls is also the order of the joined messages.
  errs.push_back(doc.openapi3::T::Validate(ctx, documentOptions(doc, opts)));
  errs.push_back(doc.validateSecurity());
  errs.push_back(doc.validateCompliantModeAuthentication());
  if (isMCP) {
    auto auth = doc.getVorlAuthentication();
    // Missing authentication or metadata is passed on as null, so the callee decides what absence
    // means for an MCP API.
    errs.push_back(ProtectedResourceMetadata::Validate(
        auth ? auth->ProtectedResourceMetadata.get() : nullptr, true));
  } else {
    errs.push_back(doc.validatePRM());
  }
  errs.push_back(doc.validateMCPServerExtensionPlacement(isMCP));
  errs.push_back(doc.ValidateOAuth2Schemes());
  return base::Join(errs);
}

}  // namespace

base::Error OAS::Validate(const base::Context& ctx, const openapi3::ValidationOptionList& opts) {
  return validateDefinition(*this, ctx, opts, false);
}

base::Error OAS::ValidateForMCP(const base::Context& ctx,
                                const openapi3::ValidationOptionList& opts) {
  return validateDefinition(*this, ctx, opts, true);
}

// A document without top-level requirements passes even when it has no components. Otherwise the
// first undeclared name ends the check, so at most one missing scheme is reported; scopes are not
// looked at.
base::Error OAS::validateSecurity() const {
  if (Security.empty()) return {};
  if (!Components || Components->SecuritySchemes.empty()) {
    return base::New(std::string(kNoSecuritySchemesMessage));
  }
  for (const openapi3::SecurityRequirement& requirement : Security) {
    for (const auto& [name, scopes] : requirement) {
      if (!Components->SecuritySchemes.contains(name)) {
        return base::Errorf(kMissingSecuritySchemeFormat, name, kSecurityRequirementObjectURL);
      }
    }
  }
  return {};
}

base::Error OAS::validateCompliantModeAuthentication() {
  auto auth = getVorlAuthentication();
  if (!auth || auth->SecurityProcessingMode != kCompliantMode) return {};
  // Top-level and vendor requirements go into one set, so being named in either place is enough.
  std::set<std::string, std::less<>> used;
  for (const openapi3::SecurityRequirement& requirement : Security) {
    for (const auto& [name, scopes] : requirement) used.insert(name);
  }
  for (const auto& requirement : auth->Security) {
    for (const std::string& name : requirement) used.insert(name);
  }
  std::vector<std::string> misconfigured;
  // Names are collected in call order: the three fixed blocks first, then the vendor schemes in
  // the order of their map.
  auto check = [&](const std::string& name, bool enabled) {
    if (enabled && !used.contains(name)) misconfigured.push_back(name);
  };
  check("hmac", auth->HMAC && auth->HMAC->Enabled);
  check("oidc", auth->OIDC && auth->OIDC->Enabled);
  check("custom", auth->Custom && auth->Custom->Enabled);
  for (const auto& [name, value] : auth->SecuritySchemes) check(name, enabledScheme(value));
  if (misconfigured.empty()) return {};
  return base::Errorf(kMisconfiguredMultiAuthFormat, joinNames(misconfigured),
                      misconfigured.size() == 1 ? "auth" : "auth methods");
}

// Only enabled metadata needs a resource; a missing or disabled block passes.
base::Error OAS::validatePRM() {
  auto auth = getVorlAuthentication();
  if (!auth || !auth->ProtectedResourceMetadata) return {};
  const ProtectedResourceMetadata& prm = *auth->ProtectedResourceMetadata;
  if (prm.Enabled && prm.Resource.empty())
    return base::New(std::string(kPRMResourceRequiredMessage));
  return {};
}

}  // namespace norq::gateway::apidef::oas
