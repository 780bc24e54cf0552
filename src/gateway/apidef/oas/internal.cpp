#include "gateway/apidef/oas/internal.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(Internal)

void Internal::Fill(const apidef::InternalMeta& meta) { Enabled = !meta.Disabled; }

void Internal::ExtractTo(apidef::InternalMeta* meta) const { meta->Disabled = !Enabled; }

}  // namespace norq::gateway::apidef::oas
