/*
 * Supplies the NORQ_RECORD_INSTANCE lines for the proxy records, matching NORQ_RECORD_EXTERN in
 * the header.
 */
#include "gateway/apidef/graphql_proxy.h"

namespace norq::gateway::apidef {

NORQ_RECORD_INSTANCE(GraphQLProxyFeaturesConfig)
NORQ_RECORD_INSTANCE(GraphQLResponseExtensions)
NORQ_RECORD_INSTANCE(RequestHeadersRewriteConfig)
NORQ_RECORD_INSTANCE(GraphQLProxyConfig)

}  // namespace norq::gateway::apidef
