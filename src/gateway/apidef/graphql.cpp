/*
 * Supplies the NORQ_RECORD_INSTANCE lines for the GraphQL records, one for each NORQ_RECORD_EXTERN
 * in the header.
 */
#include "gateway/apidef/graphql.h"

namespace norq::gateway::apidef {

NORQ_RECORD_INSTANCE(MappingConfiguration)
NORQ_RECORD_INSTANCE(SourceConfig)
NORQ_RECORD_INSTANCE(TypeFieldConfiguration)
NORQ_RECORD_INSTANCE(GraphQLPlayground)
NORQ_RECORD_INSTANCE(GraphQLIntrospectionConfig)
NORQ_RECORD_INSTANCE(GraphQLConfig)

}  // namespace norq::gateway::apidef
