/*
 * Supplies the NORQ_RECORD_INSTANCE lines for the middleware records, matching those declared in
 * the header.
 */
#include "gateway/apidef/middleware.h"

namespace norq::gateway::apidef {

NORQ_RECORD_INSTANCE(MiddlewareDefinition)
NORQ_RECORD_INSTANCE(MiddlewareIdExtractor)
NORQ_RECORD_INSTANCE(IDExtractorConfig)
NORQ_RECORD_INSTANCE(MiddlewareSection)

}  // namespace norq::gateway::apidef
