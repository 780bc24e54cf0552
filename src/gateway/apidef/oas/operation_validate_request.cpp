#include "gateway/apidef/oas/operation_validate_request.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(ValidateRequest)

}  // namespace norq::gateway::apidef::oas
