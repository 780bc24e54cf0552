/*
 * Provides the NORQ_RECORD_INSTANCE that pairs with the header's NORQ_RECORD_EXTERN for
 * SystemStats.
 */
#include "models/system_stats.h"

namespace norq::models {

NORQ_RECORD_INSTANCE(SystemStats)

}  // namespace norq::models
