/*
 * Holds the NORQ_RECORD_INSTANCE line matching the header's NORQ_RECORD_EXTERN for Type.
 */
#include "gateway/user/graphql_type.h"

namespace norq::gateway::user {

NORQ_RECORD_INSTANCE(Type)

}  // namespace norq::gateway::user
