/*
 * Copies the size limit unchanged between the classic entry and the extension, negating the switch
 * each way: Disabled false becomes Enabled true.
 */
#include "gateway/apidef/oas/operation_request_size_limit.h"

#include "gateway/apidef/endpoints.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(RequestSizeLimit)

void RequestSizeLimit::Fill(const apidef::RequestSizeMeta& meta) {
  Enabled = !meta.Disabled;
  Value = meta.SizeLimit;
}

void RequestSizeLimit::ExtractTo(apidef::RequestSizeMeta* meta) const {
  meta->Disabled = !Enabled;
  meta->SizeLimit = Value;
}

}  // namespace norq::gateway::apidef::oas
