/*
 * Defines the out-of-line record instances for the upstream authentication settings and two
 * read-only queries; the outer switch counts only together with an enabled basic auth or OAuth
 * block.
 */
#include "gateway/apidef/upstream_auth.h"

namespace norq::gateway::apidef {

NORQ_RECORD_INSTANCE(AuthSource)
NORQ_RECORD_INSTANCE(UpstreamBasicAuth)
NORQ_RECORD_INSTANCE(ClientAuthData)
NORQ_RECORD_INSTANCE(ClientCredentials)
NORQ_RECORD_INSTANCE(PasswordAuthentication)
NORQ_RECORD_INSTANCE(UpstreamOAuth)
NORQ_RECORD_INSTANCE(UpstreamAuth)

std::string AuthSource::AuthKeyName() const { return Enabled ? Name : std::string(); }

bool UpstreamAuth::IsEnabled() const { return Enabled && (BasicAuth.Enabled || OAuth.Enabled); }

}  // namespace norq::gateway::apidef
