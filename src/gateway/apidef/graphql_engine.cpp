/*
 * Supplies the NORQ_RECORD_INSTANCE lines for the engine records, matching the NORQ_RECORD_EXTERN
 * lines in the header.
 */
#include "gateway/apidef/graphql_engine.h"

namespace norq::gateway::apidef {

NORQ_RECORD_INSTANCE(GraphQLFieldConfig)
NORQ_RECORD_INSTANCE(GraphQLTypeFields)
NORQ_RECORD_INSTANCE(GraphQLEngineDataSource)
NORQ_RECORD_INSTANCE(VQKGlobalHeader)
NORQ_RECORD_INSTANCE(GraphQLEngineConfig)

}  // namespace norq::gateway::apidef
