/*
 * Copies the cache settings between the gateway extension and the classic options, one assignment
 * per field in each direction. A new field must be added to both methods, or it is lost on a round
 * trip.
 */
#include "gateway/apidef/oas/middleware_cache.h"

#include "gateway/apidef/cache_options.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(Cache)

void Cache::Fill(const apidef::CacheOptions& classic) {
  Enabled = classic.EnableCache;
  Timeout = classic.CacheTimeout;
  CacheAllSafeRequests = classic.CacheAllSafeRequests;
  CacheResponseCodes = classic.CacheOnlyResponseCodes;
  CacheByHeaders = classic.CacheByHeaders;
  EnableUpstreamCacheControl = classic.EnableUpstreamCacheControl;
  ControlTTLHeaderName = classic.CacheControlTTLHeader;
}

// Overwrites the seven classic fields even with zero values, so a default Cache switches caching
// off.
void Cache::ExtractTo(apidef::CacheOptions* classic) const {
  classic->EnableCache = Enabled;
  classic->CacheTimeout = Timeout;
  classic->CacheAllSafeRequests = CacheAllSafeRequests;
  classic->CacheOnlyResponseCodes = CacheResponseCodes;
  classic->CacheByHeaders = CacheByHeaders;
  classic->EnableUpstreamCacheControl = EnableUpstreamCacheControl;
  classic->CacheControlTTLHeader = ControlTTLHeaderName;
}

}  // namespace norq::gateway::apidef::oas
