/*
 * Holds one NORQ_RECORD_INSTANCE line for each NORQ_RECORD_EXTERN in the header, and the cache
 * timeout conversion of JWK.
 */
#include "gateway/apidef/auth.h"

namespace norq::gateway::apidef {

NORQ_RECORD_INSTANCE(SignatureConfig)
NORQ_RECORD_INSTANCE(AuthConfig)
NORQ_RECORD_INSTANCE(JWTValidation)
NORQ_RECORD_INSTANCE(IntrospectionCache)
NORQ_RECORD_INSTANCE(Introspection)
NORQ_RECORD_INSTANCE(Provider)
NORQ_RECORD_INSTANCE(ExternalOAuth)
NORQ_RECORD_INSTANCE(OIDProviderConfig)
NORQ_RECORD_INSTANCE(OpenIDOptions)
NORQ_RECORD_INSTANCE(JWK)
NORQ_RECORD_INSTANCE(ScopeClaim)
NORQ_RECORD_INSTANCE(Scopes)
NORQ_RECORD_INSTANCE(OAuthMeta)
NORQ_RECORD_INSTANCE(BasicAuthMeta)
NORQ_RECORD_INSTANCE(NotificationsManager)
NORQ_RECORD_INSTANCE(RequestSigningMeta)
NORQ_RECORD_INSTANCE(AuthProviderMeta)
NORQ_RECORD_INSTANCE(SessionProviderMeta)

int64_t JWK::GetCacheTimeoutSeconds(int64_t defaultExpiration) const {
  if (CacheTimeout.ns <= 0) return defaultExpiration;
  // Integer division drops the fraction: 1.5 seconds gives 1, and a positive timeout under one
  // second gives 0, not the default.
  return CacheTimeout.ns / 1000000000;
}

}  // namespace norq::gateway::apidef
