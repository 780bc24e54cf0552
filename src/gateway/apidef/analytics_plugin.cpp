/*
 * Emits AnalyticsPluginConfig's reflection instance once, matching the header's extern
 * declaration.
 */
#include "gateway/apidef/analytics_plugin.h"

namespace norq::gateway::apidef {

NORQ_RECORD_INSTANCE(AnalyticsPluginConfig)

}  // namespace norq::gateway::apidef
