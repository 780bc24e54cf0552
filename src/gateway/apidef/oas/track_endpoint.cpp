#include "gateway/apidef/oas/track_endpoint.h"

#include "gateway/apidef/endpoints.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(TrackEndpoint)

void TrackEndpoint::Fill(const apidef::TrackEndpointMeta& meta) { Enabled = !meta.Disabled; }

void TrackEndpoint::ExtractTo(apidef::TrackEndpointMeta* meta) const { meta->Disabled = !Enabled; }

}  // namespace norq::gateway::apidef::oas
