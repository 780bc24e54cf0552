/*
 * Tells, for an exchange block that may be null, whether it is switched on and whether it lists no
 * scopes itself.
 */
#include "gateway/apidef/oas/oauth2_operation.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(OAuth2ScopeCheck)
NORQ_RECORD_INSTANCE(OAuth2Exchange)

bool OAuth2Exchange::IsActive(const OAuth2Exchange* e) {
  return e != nullptr && e->Enabled && *e->Enabled;
}

bool OAuth2Exchange::InfersScopesFromSecurity(const OAuth2Exchange* e) {
  return IsActive(e) && e->Scopes.empty();
}

}  // namespace norq::gateway::apidef::oas
