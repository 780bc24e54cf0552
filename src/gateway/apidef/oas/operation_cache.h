// CachePlugin: response caching of one operation.
//
// An enabled cache without a timeout would expire at once; Fill gives it
// 60 seconds, the gateway's default.
//
// Thread-safety: a plain value.
#pragma once

#include <cstdint>
#include <string>

#include "reflect/describe.h"

namespace norq::gateway::apidef {
struct CacheMeta;
}  // namespace norq::gateway::apidef

namespace norq::gateway::apidef::oas {

struct CachePlugin {
  bool Enabled = false;
  std::string CacheByRegex;
  reflect::Slice<reflect::GoInt> CacheResponseCodes;
  int64_t Timeout = 0;

  void Fill(const apidef::CacheMeta& meta);
  void ExtractTo(apidef::CacheMeta* meta) const;
};
NORQ_RECORD(CachePlugin, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (CacheByRegex, R"(bson:"cacheByRegex,omitempty" json:"cacheByRegex,omitempty")"),
            (CacheResponseCodes,
             R"(bson:"cacheResponseCodes,omitempty" json:"cacheResponseCodes,omitempty")"),
            (Timeout, R"(bson:"timeout,omitempty" json:"timeout,omitempty")"));
NORQ_RECORD_EXTERN(CachePlugin)

}  // namespace norq::gateway::apidef::oas
