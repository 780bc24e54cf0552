#include "gateway/apidef/upstream_auth.h"

namespace norq::gateway::apidef {

std::string AuthSource::AuthKeyName() const { return Enabled ? Name : std::string(); }

bool UpstreamAuth::IsEnabled() const { return Enabled && (BasicAuth.Enabled || OAuth.Enabled); }

}  // namespace norq::gateway::apidef
