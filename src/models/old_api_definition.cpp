/*
 * Provides the NORQ_RECORD_INSTANCE counterpart of the header's NORQ_RECORD_EXTERN for this
 * record.
 */
#include "models/old_api_definition.h"

namespace norq::models {

NORQ_RECORD_INSTANCE(OldApiDefinition)

}  // namespace norq::models
