/*
 * Provides the NORQ_RECORD_INSTANCE that pairs with the header's NORQ_RECORD_EXTERN for OrgData.
 */
#include "models/org_data.h"

namespace norq::models {

NORQ_RECORD_INSTANCE(OrgData)

}  // namespace norq::models
