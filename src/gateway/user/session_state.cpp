/*
 * Holds the instance lines for three records declared in session_state.h.
 */
#include "gateway/user/session_state.h"

namespace norq::gateway::user {

NORQ_RECORD_INSTANCE(BasicAuthData)
NORQ_RECORD_INSTANCE(JWTData)
NORQ_RECORD_INSTANCE(Monitor)

}  // namespace norq::gateway::user
