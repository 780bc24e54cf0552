/*
 * Supplies the NORQ_RECORD_INSTANCE that pairs with the header's NORQ_RECORD_EXTERN for
 * CORSConfig.
 */
#include "gateway/apidef/cors.h"

namespace norq::gateway::apidef {

NORQ_RECORD_INSTANCE(CORSConfig)

}  // namespace norq::gateway::apidef
