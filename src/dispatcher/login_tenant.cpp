/*
 * Turns the client's binding lookup into a plain answer, where a failed lookup gives empty.
 */
#include "dispatcher/login_tenant.h"

#include "dispatcher/client_auth.h"

namespace norq::dispatcher {

std::string loginTenant(const std::string& client_id) {
  std::string org_id;
  if (boundOrg(client_id, &org_id)) return {};
  return org_id;
}

}  // namespace norq::dispatcher
