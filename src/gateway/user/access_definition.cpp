/*
 * Holds the record instances of the three small access records.
 */
#include "gateway/user/access_definition.h"

namespace norq::gateway::user {

NORQ_RECORD_INSTANCE(AccessSpec)
NORQ_RECORD_INSTANCE(FieldLimits)
NORQ_RECORD_INSTANCE(FieldAccessDefinition)

}  // namespace norq::gateway::user
