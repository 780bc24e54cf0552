// API-wide response-cache settings of a definition (key "cache_options").
//
// Thread-safety: a plain value, written before it is shared.
#pragma once

#include <cstdint>
#include <string>

#include "reflect/describe.h"

namespace norq::gateway::apidef {

// A default value has caching switched off, a zero timeout and empty lists.
struct CacheOptions {
  int64_t CacheTimeout = 0;
  bool EnableCache = false;
  bool CacheAllSafeRequests = false;
  // The stored key is "cache_response_codes", without the "only" of the member name.
  reflect::Slice<reflect::GoInt> CacheOnlyResponseCodes;
  bool EnableUpstreamCacheControl = false;
  std::string CacheControlTTLHeader;
  reflect::Slice<std::string> CacheByHeaders;
};
// Ties each member to its keys; the BSON and JSON keys agree throughout. No entry has omitempty,
// so zero values are written too, and a default record still carries "cache_timeout" with 0.
NORQ_RECORD(CacheOptions, "apidef", (CacheTimeout, R"(bson:"cache_timeout" json:"cache_timeout")"),
            (EnableCache, R"(bson:"enable_cache" json:"enable_cache")"),
            (CacheAllSafeRequests,
             R"(bson:"cache_all_safe_requests" json:"cache_all_safe_requests")"),
            (CacheOnlyResponseCodes, R"(bson:"cache_response_codes" json:"cache_response_codes")"),
            (EnableUpstreamCacheControl,
             R"(bson:"enable_upstream_cache_control" json:"enable_upstream_cache_control")"),
            (CacheControlTTLHeader,
             R"(bson:"cache_control_ttl_header" json:"cache_control_ttl_header")"),
            (CacheByHeaders, R"(bson:"cache_by_headers" json:"cache_by_headers")"));
NORQ_RECORD_EXTERN(CacheOptions)

}  // namespace norq::gateway::apidef
