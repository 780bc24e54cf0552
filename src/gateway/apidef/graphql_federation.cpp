/*
 * Supplies the NORQ_RECORD_INSTANCE lines for the subgraph and supergraph records declared in the
 * header.
 */
#include "gateway/apidef/graphql_federation.h"

namespace norq::gateway::apidef {

NORQ_RECORD_INSTANCE(GraphQLSubgraphConfig)
NORQ_RECORD_INSTANCE(GraphQLSubgraphEntity)
NORQ_RECORD_INSTANCE(GraphQLSupergraphConfig)

}  // namespace norq::gateway::apidef
