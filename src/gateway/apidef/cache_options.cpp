/*
 * Supplies the NORQ_RECORD_INSTANCE that pairs with the header's NORQ_RECORD_EXTERN for
 * CacheOptions.
 */
#include "gateway/apidef/cache_options.h"

namespace norq::gateway::apidef {

NORQ_RECORD_INSTANCE(CacheOptions)

}  // namespace norq::gateway::apidef
