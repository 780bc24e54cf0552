#include "gateway/apidef/oas/operation_mock_response.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(FromOASExamples)
NORQ_RECORD_INSTANCE(MockResponse)

}  // namespace norq::gateway::apidef::oas
