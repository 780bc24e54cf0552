/*
 * Converts the on/off switch between the classic TrackEndpointMeta and the TrackEndpoint block of
 * an operation. The two sides store opposite senses, Disabled against Enabled, so each direction
 * negates.
 */
#include "gateway/apidef/oas/track_endpoint.h"

#include "gateway/apidef/endpoints.h"
#include "gateway/apidef/oas/oas_frame.h"
#include "gateway/apidef/oas/paths.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(TrackEndpoint)

void TrackEndpoint::Fill(const apidef::TrackEndpointMeta& meta) { Enabled = !meta.Disabled; }

// Negating twice restores the flag: Disabled true becomes Enabled false, then Disabled true again.
// No other member of meta is written.
void TrackEndpoint::ExtractTo(apidef::TrackEndpointMeta* meta) const { meta->Disabled = !Enabled; }

void OAS::fillTrackEndpoint(const reflect::Slice<apidef::TrackEndpointMeta>& list) {
  fillEachEntry(*this, list, [](Operation& op, const apidef::TrackEndpointMeta& meta) {
    fillBlock(op.TrackEndpoint, [&](TrackEndpoint& b) { b.Fill(meta); });
  });
}

// Takes the same list type as fillTrackEndpoint; only the block it fills differs.
void OAS::fillDoNotTrackEndpoint(const reflect::Slice<apidef::TrackEndpointMeta>& list) {
  fillEachEntry(*this, list, [](Operation& op, const apidef::TrackEndpointMeta& meta) {
    fillBlock(op.DoNotTrackEndpoint, [&](TrackEndpoint& b) { b.Fill(meta); });
  });
}

}  // namespace norq::gateway::apidef::oas
