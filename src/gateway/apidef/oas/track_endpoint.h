// TrackEndpoint: whether an operation's requests are counted in the
// endpoint analytics (key "trackEndpoint") or kept out of them (key
// "doNotTrackEndpoint").
//
// Thread-safety: a plain value.
#pragma once

#include "reflect/describe.h"

namespace norq::gateway::apidef {
struct TrackEndpointMeta;
}  // namespace norq::gateway::apidef

namespace norq::gateway::apidef::oas {

struct TrackEndpoint {
  bool Enabled = false;

  void Fill(const apidef::TrackEndpointMeta& meta);
  void ExtractTo(apidef::TrackEndpointMeta* meta) const;
};
NORQ_RECORD(TrackEndpoint, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"));
NORQ_RECORD_EXTERN(TrackEndpoint)

}  // namespace norq::gateway::apidef::oas
