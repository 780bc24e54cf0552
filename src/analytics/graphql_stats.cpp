/*
 * Holds the NORQ_RECORD_INSTANCE entries for the three record types the header describes.
 */
#include "analytics/graphql_stats.h"

namespace norq::analytics {

NORQ_RECORD_INSTANCE(GraphError)
NORQ_RECORD_INSTANCE(GraphQLStats)
NORQ_RECORD_INSTANCE(MCPStats)

}  // namespace norq::analytics
