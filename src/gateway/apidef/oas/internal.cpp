/*
 * Converts the internal flag between its two forms by inverting it: a classic entry with Disabled
 * false gives Enabled true. For a whole list, each entry fills the block of its operation.
 */
#include "gateway/apidef/oas/internal.h"

#include "gateway/apidef/oas/oas_frame.h"
#include "gateway/apidef/oas/paths.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(Internal)

void Internal::Fill(const apidef::InternalMeta& meta) { Enabled = !meta.Disabled; }

void Internal::ExtractTo(apidef::InternalMeta* meta) const { meta->Disabled = !Enabled; }

void OAS::fillInternal(const reflect::Slice<apidef::InternalMeta>& list) {
  fillEachEntry(*this, list, [](Operation& op, const apidef::InternalMeta& meta) {
    fillBlock(op.Internal, [&](Internal& b) { b.Fill(meta); });
  });
}

}  // namespace norq::gateway::apidef::oas
