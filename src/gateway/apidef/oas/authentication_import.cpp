// importAuthentication of OAS: the document's security schemes into the
// vendor scheme map, for the import of a plain document (default.cpp).
#include <set>
#include <string>

#include "gateway/apidef/oas/oas.h"
#include "gateway/apidef/oas/oas_frame.h"
#include "gateway/apidef/oas/security.h"

namespace norq::gateway::apidef::oas {

base::Error OAS::importAuthentication(bool enable) {
  if (Security.empty()) return errEmptySecurityObject;
  auto ext = GetVorlExtension();
  if (!ext) {
    ext = reflect::Ptr<XVorlAPIGateway>::Make();
    SetVorlExtension(ext);
  }
  if (!ext->Server.Authentication) ext->Server.Authentication.Allocate();
  Authentication& auth = *ext->Server.Authentication;
  auth.Enabled = enable;
  if (auth.SecuritySchemes.IsNil()) auth.SecuritySchemes.MakeEmpty();
  std::set<std::string> handled;
  for (const openapi3::SecurityRequirement& req : Security) {
    for (const auto& [name, scopes] : req) {
      if (!handled.insert(name).second) continue;
      const openapi3::SecurityScheme* scheme = documentScheme(*this, name);
      base::Error err = scheme == nullptr
                            ? base::Errorf("security scheme %q is not defined in components", name)
                            : auth.SecuritySchemes.Import(name, *scheme, enable);
      if (err) log().WithError(err).Errorf("Error while importing security scheme: %s", name);
    }
  }
  auth.BaseIdentityProvider = auth.SecuritySchemes.GetBaseIdentityProvider();
  return {};
}

}  // namespace norq::gateway::apidef::oas
