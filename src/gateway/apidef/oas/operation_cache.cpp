/*
 * Copies cache settings to and from a classic entry, inverting the switch.
 */
#include "gateway/apidef/oas/operation_cache.h"

#include "gateway/apidef/endpoints.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(CachePlugin)

namespace {
constexpr int64_t kDefaultCacheTimeout = 60;
}  // namespace

void CachePlugin::Fill(const apidef::CacheMeta& meta) {
  Enabled = !meta.Disabled;
  CacheByRegex = meta.CacheKeyRegex;
  CacheResponseCodes = meta.CacheOnlyResponseCodes;
  Timeout = meta.Timeout;
  // Only zero on an enabled cache is replaced: it comes back from ExtractTo as 60, while a
  // disabled entry keeps its 0.
  if (Enabled && Timeout == 0) Timeout = kDefaultCacheTimeout;
}

void CachePlugin::ExtractTo(apidef::CacheMeta* meta) const {
  meta->Disabled = !Enabled;
  meta->CacheKeyRegex = CacheByRegex;
  meta->CacheOnlyResponseCodes = CacheResponseCodes;
  meta->Timeout = Timeout;
}

}  // namespace norq::gateway::apidef::oas
