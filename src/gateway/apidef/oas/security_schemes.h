// SecuritySchemes: the vendor scheme map of the extension's authentication
// block, from a security scheme's name to its gateway settings. A value is
// either the typed record of its method (Token, JWT, Basic, OAuth,
// ExternalOAuth, OAuth2, held as a pointer) or the generic JSON object it
// was read as, which stays until an operation needs the typed form and
// converts it with toStructIfMap. Both forms are written as an object; a
// nil value as null.
//
// Thread-safety: a plain value; the typed accessors of OAS write converted
// records back into the map.
#pragma once

#include <string>

#include "base/error.h"
#include "gateway/apidef/api_definition.h"
#include "openapi3/security_scheme.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"

namespace norq::gateway::apidef::oas {

struct SecuritySchemes : reflect::Map<std::string, reflect::Dynamic> {
  using reflect::Map<std::string, reflect::Dynamic>::Map;

  // Adds or updates the record for a plain document scheme: "apiKey" a
  // Token, "http" bearer JWT a JWT, "http" basic a Basic, "oauth2" an
  // OAuth, switched on or off by enable. Any other scheme fails with
  // "unsupported security scheme: <name>" and leaves the map as it was.
  base::Error Import(const std::string& name, const openapi3::SecurityScheme& scheme, bool enable);
  // With two entries or more, the method that supplies the session
  // identity: "auth_token" when a Token is among them, else "jwt_claim"
  // for a JWT, else "oauth_key"; empty with fewer than two.
  apidef::AuthTypeEnum GetBaseIdentityProvider() const;
};
NORQ_NAMED(SecuritySchemes, "oas", "SecuritySchemes");

// When input is a generic JSON object: writes it out and decodes it into
// target (failures logged at debug level, what decoded stays) and returns
// true. Any other input: false, target untouched.
bool toStructIfMap(const reflect::Dynamic& input, const reflect::TypeInfo& type, void* target);
template <class T>
bool toStructIfMap(const reflect::Dynamic& input, T* target) {
  return toStructIfMap(input, reflect::TypeOf<T>(), target);
}

}  // namespace norq::gateway::apidef::oas
