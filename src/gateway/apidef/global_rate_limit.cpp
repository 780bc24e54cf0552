/*
 * Supplies the NORQ_RECORD_INSTANCE for GlobalRateLimit that pairs with NORQ_RECORD_EXTERN in the
 * header.
 */
#include "gateway/apidef/global_rate_limit.h"

namespace norq::gateway::apidef {

NORQ_RECORD_INSTANCE(GlobalRateLimit)

}  // namespace norq::gateway::apidef
