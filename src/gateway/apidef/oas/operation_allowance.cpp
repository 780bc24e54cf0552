/*
 * Copies an allowance to and from a classic entry, which stores the switch inverted: Enabled true
 * becomes Disabled false, while IgnoreCase passes unchanged.
 */
#include "gateway/apidef/oas/operation_allowance.h"

#include "gateway/apidef/endpoints.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(Allowance)

void Allowance::Fill(const apidef::EndPointMeta& meta) {
  Enabled = !meta.Disabled;
  IgnoreCase = meta.IgnoreCase;
}

void Allowance::ExtractTo(apidef::EndPointMeta* meta) const {
  meta->Disabled = !Enabled;
  meta->IgnoreCase = IgnoreCase;
}

void Allowance::Import(bool enabled) { Enabled = enabled; }

}  // namespace norq::gateway::apidef::oas
