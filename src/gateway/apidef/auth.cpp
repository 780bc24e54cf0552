#include "gateway/apidef/auth.h"

namespace norq::gateway::apidef {

int64_t JWK::GetCacheTimeoutSeconds(int64_t defaultExpiration) const {
  if (CacheTimeout.ns <= 0) return defaultExpiration;
  return CacheTimeout.ns / 1000000000;
}

}  // namespace norq::gateway::apidef
