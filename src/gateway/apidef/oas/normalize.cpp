/*
 * Normalizes the document's JWT settings, doing nothing when none are found.
 */
#include "gateway/apidef/oas/oas.h"

namespace norq::gateway::apidef::oas {

void OAS::Normalize() {
  if (auto jwt = GetJWTConfiguration()) jwt->Normalize();
}

}  // namespace norq::gateway::apidef::oas
