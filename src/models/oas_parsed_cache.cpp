#include "models/oas_parsed_cache.h"

namespace norq::models {

OASCache& oasParsedCache() {
  // Never destroyed: loads may still run on other threads at exit.
  static OASCache* cache = new OASCache(kOASCacheLifetime, kOASCacheSweepInterval);
  return *cache;
}

}  // namespace norq::models
