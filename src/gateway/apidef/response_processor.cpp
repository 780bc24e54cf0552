/*
 * Carries the NORQ_RECORD_INSTANCE line for ResponseProcessor and no logic.
 */
#include "gateway/apidef/response_processor.h"

namespace norq::gateway::apidef {

NORQ_RECORD_INSTANCE(ResponseProcessor)

}  // namespace norq::gateway::apidef
