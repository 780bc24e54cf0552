/*
 * Decides which vendor security scheme entries are OAuth2 and brings the document's OpenAPI
 * declarations in line with them. An entry may be nil, a raw JSON object or a typed record;
 * asOAuth2Scheme yields a record, or null for another method, and leaves the entry as it is.
 * GetVorlOAuth2Config and fillOAuth2 write the record back, so later calls take the typed branch,
 * while collectOAuth2SchemeNames only reads.
 */
#include <string>
#include <utility>

#include "gateway/apidef/oas/oas.h"
#include "gateway/apidef/oas/oauth2.h"

namespace norq::gateway::apidef::oas {

namespace {

using reflect::Dynamic;

constexpr std::string_view kOAuth2SchemeType = "oauth2";
// The gateway's own OAuth endpoints, declared for an OAuth2 scheme that
// the document does not declare itself.
constexpr std::string_view kDefaultAuthorizationURL = "/oauth/authorize";
constexpr std::string_view kDefaultTokenURL = "/oauth/token";

reflect::Ptr<openapi3::SecuritySchemeRef> defaultOAuth2Scheme() {
  auto flow = reflect::Ptr<openapi3::OAuthFlow>::Make();
  flow->AuthorizationURL = std::string(kDefaultAuthorizationURL);
  flow->TokenURL = std::string(kDefaultTokenURL);
  // Made empty instead of left nil so that the flow is written with "scopes":{}, a member OpenAPI
  // requires in a flow.
  flow->Scopes.MakeEmpty();
  auto scheme = reflect::Ptr<openapi3::SecurityScheme>::Make();
  scheme->Type = std::string(kOAuth2SchemeType);
  scheme->Flows = reflect::Ptr<openapi3::OAuthFlows>::Make();
  scheme->Flows->AuthorizationCode = std::move(flow);
  auto ref = reflect::Ptr<openapi3::SecuritySchemeRef>::Make();
  ref->Value = std::move(scheme);
  return ref;
}

}  // namespace

reflect::Ptr<OAuth2> OAS::asOAuth2Scheme(const Dynamic& value) const {
  if (value.IsNil()) return nullptr;
  if (const auto* typed = value.As<reflect::Ptr<OAuth2>>()) return *typed;
  const auto* object = value.As<Dynamic::Object>();
  if (object == nullptr) return nullptr;
  // The presence of one key decides, whatever its value: {"tokenExchange":{"enabled":false}} is
  // OAuth2, while an object of only "enabled" and "header" is not, because other methods use those
  // members too.
  for (std::string_view key : kOAuth2SubBlockKeys) {
    if (object->find(key) == object->end()) continue;
    auto record = reflect::Ptr<OAuth2>::Make();
    toStructIfMap(value, record.get());
    return record;
  }
  return nullptr;
}

reflect::Ptr<OAuth2> OAS::GetVorlOAuth2Config(const std::string& name) {
  oas::SecuritySchemes* schemes = getVorlSecuritySchemes();
  if (schemes == nullptr) return nullptr;
  auto it = schemes->find(name);
  if (it == schemes->end()) return nullptr;
  auto record = asOAuth2Scheme(it->second);
  if (record && it->second.As<Dynamic::Object>() != nullptr) it->second = Dynamic::Of(record);
  return record;
}

bool OAS::IsOAuth2Scheme(const std::string& name) { return bool(GetVorlOAuth2Config(name)); }

std::set<std::string> OAS::collectOAuth2SchemeNames() {
  std::set<std::string> names;
  oas::SecuritySchemes* schemes = getVorlSecuritySchemes();
  if (schemes == nullptr) return names;
  for (const auto& [name, value] : *schemes) {
    if (asOAuth2Scheme(value)) names.insert(name);
  }
  return names;
}

void OAS::fillOAuth2() {
  oas::SecuritySchemes* schemes = getVorlSecuritySchemes();
  if (schemes == nullptr) return;
  for (auto& [name, value] : schemes->Items()) {
    auto record = asOAuth2Scheme(value);
    // Null records fail this test as well, so entries of other methods stay raw.
    if (!OAuth2::HasContent(record.get())) continue;
    value = Dynamic::Of(record);
    if (!record->Enabled) continue;
    if (!Components) Components = reflect::Ptr<openapi3::Components>::Make();
    if (Components->SecuritySchemes.IsNil()) Components->SecuritySchemes.MakeEmpty();
    auto declared = Components->SecuritySchemes.find(name);
    if (declared == Components->SecuritySchemes.end() || !declared->second ||
        !declared->second->Value) {
      Components->SecuritySchemes[name] = defaultOAuth2Scheme();
    }
    if (Security.empty()) Security.push_back(openapi3::SecurityRequirement());
    // Only the first requirement is extended. Schemes inside one requirement apply together, while
    // separate requirements are alternatives.
    openapi3::SecurityRequirement& first = Security[0];
    if (first.find(name) == first.end()) first[name] = reflect::Slice<std::string>::Empty();
  }
}

}  // namespace norq::gateway::apidef::oas
