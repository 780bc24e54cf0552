/*
 * Holds the record instances that the header declares extern.
 */
#include "gateway/user/access_control.h"

namespace norq::gateway::user {

NORQ_RECORD_INSTANCE(AccessControlRules)
NORQ_RECORD_INSTANCE(MCPAccessRights)

}  // namespace norq::gateway::user
