#include "gateway/apidef/oas/security_schemes.h"

#include "base/gofmt.h"
#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "gateway/apidef/oas/authentication_schemes.h"
#include "gateway/apidef/oas/oas_frame.h"

namespace norq::gateway::apidef::oas {

namespace {

// The typed record of kind R under name: the stored one when it already is
// an R, else a new one (converted from a generic object when the entry is
// one) stored under the name.
template <class R>
reflect::Ptr<R> recordFor(SecuritySchemes& map, const std::string& name) {
  if (auto it = map.find(name); it != map.end()) {
    if (const auto* typed = it->second.As<reflect::Ptr<R>>(); typed != nullptr && *typed) {
      return *typed;
    }
    auto record = reflect::Ptr<R>::Make();
    toStructIfMap(it->second, record.get());
    it->second = reflect::Dynamic::Of(record);
    return record;
  }
  auto record = reflect::Ptr<R>::Make();
  map[name] = reflect::Dynamic::Of(record);
  return record;
}

template <class R>
bool holds(const reflect::Dynamic& v) {
  const auto* typed = v.As<reflect::Ptr<R>>();
  return typed != nullptr && *typed;
}

}  // namespace

bool toStructIfMap(const reflect::Dynamic& input, const reflect::TypeInfo& type, void* target) {
  const auto* map = input.As<reflect::Dynamic::Object>();
  if (map == nullptr) return false;
  std::string text;
  if (auto err = encoding::json::Marshal(*map, &text)) {
    log().WithError(err).Debug("Map input couldn't be marshalled");
    return true;
  }
  if (auto err = encoding::json::UnmarshalValue(text, type, target)) {
    log().WithError(err).Debug("Unmarshalling to struct couldn't succeed");
  }
  return true;
}

base::Error SecuritySchemes::Import(const std::string& name, const openapi3::SecurityScheme& scheme,
                                    bool enable) {
  if (scheme.Type == "apiKey") {
    // The document scheme names the key's location; the record keeps only
    // the further places.
    recordFor<Token>(*this, name)->Enabled = reflect::Ptr<bool>::Make(enable);
  } else if (scheme.Type == "http" && scheme.Scheme == "bearer" && scheme.BearerFormat == "JWT") {
    recordFor<JWT>(*this, name)->Import(enable);
  } else if (scheme.Type == "http" && scheme.Scheme == "basic") {
    recordFor<Basic>(*this, name)->Import(enable);
  } else if (scheme.Type == "oauth2") {
    recordFor<OAuth>(*this, name)->Import(enable);
  } else {
    return base::Errorf("unsupported security scheme: %s", name);
  }
  return {};
}

apidef::AuthTypeEnum SecuritySchemes::GetBaseIdentityProvider() const {
  if (size() < 2) return {};
  bool token = false;
  bool jwt = false;
  for (const auto& [name, value] : *this) {
    token = token || holds<Token>(value);
    jwt = jwt || holds<JWT>(value);
  }
  if (token) return "auth_token";
  if (jwt) return "jwt_claim";
  return "oauth_key";
}

}  // namespace norq::gateway::apidef::oas
