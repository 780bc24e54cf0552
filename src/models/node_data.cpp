/*
 * Gives each node data record the NORQ_RECORD_INSTANCE that pairs with its NORQ_RECORD_EXTERN.
 */
#include "models/node_data.h"

namespace norq::models {

NORQ_RECORD_INSTANCE(HealthCheckItem)
NORQ_RECORD_INSTANCE(LoadedAPIInfo)
NORQ_RECORD_INSTANCE(LoadedPolicyInfo)
NORQ_RECORD_INSTANCE(GWStats)
NORQ_RECORD_INSTANCE(HostDetails)
NORQ_RECORD_INSTANCE(NodeData)

}  // namespace norq::models
