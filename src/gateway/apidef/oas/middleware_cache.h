// Cache: the API-wide response cache settings of the global middleware, a
// field-by-field copy of the classic cache options.
//
// Thread-safety: plain values; Fill writes the receiver, ExtractTo only
// reads it.
#pragma once

#include <cstdint>
#include <string>

#include "reflect/describe.h"

namespace norq::gateway::apidef {
struct CacheOptions;
}  // namespace norq::gateway::apidef

namespace norq::gateway::apidef::oas {

struct Cache {
  bool Enabled = false;
  int64_t Timeout = 0;
  bool CacheAllSafeRequests = false;
  reflect::Slice<reflect::GoInt> CacheResponseCodes;
  reflect::Slice<std::string> CacheByHeaders;
  bool EnableUpstreamCacheControl = false;
  std::string ControlTTLHeaderName;

  void Fill(const apidef::CacheOptions& classic);
  void ExtractTo(apidef::CacheOptions* classic) const;
};
NORQ_RECORD(
    Cache, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
    (Timeout, R"(bson:"timeout,omitempty" json:"timeout,omitempty")"),
    (CacheAllSafeRequests,
     R"(bson:"cacheAllSafeRequests,omitempty" json:"cacheAllSafeRequests,omitempty")"),
    (CacheResponseCodes,
     R"(bson:"cacheResponseCodes,omitempty" json:"cacheResponseCodes,omitempty")"),
    (CacheByHeaders, R"(bson:"cacheByHeaders,omitempty" json:"cacheByHeaders,omitempty")"),
    (EnableUpstreamCacheControl,
     R"(bson:"enableUpstreamCacheControl,omitempty" json:"enableUpstreamCacheControl,omitempty")"),
    (ControlTTLHeaderName,
     R"(bson:"controlTTLHeaderName,omitempty" json:"controlTTLHeaderName,omitempty")"));
NORQ_RECORD_EXTERN(Cache)

}  // namespace norq::gateway::apidef::oas
