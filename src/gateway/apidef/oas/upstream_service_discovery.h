// ServiceDiscovery: how a gateway finds the upstream hosts of an API, or
// the hosts its uptime tests check, through a discovery endpoint.
//
// The cache settings travel in the nested "cache" block; "cacheTimeout" is
// the older flat form, still read when no block is present and always
// cleared by Fill, so a definition that round-trips settles on the block.
//
// Thread-safety: plain values; Fill writes the receiver, ExtractTo only
// reads it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "reflect/describe.h"

namespace norq::gateway::apidef {
struct ServiceDiscoveryConfiguration;
}  // namespace norq::gateway::apidef

namespace norq::gateway::apidef::oas {

struct ServiceDiscoveryCache {
  bool Enabled = false;
  int64_t Timeout = 0;
};
NORQ_RECORD(ServiceDiscoveryCache, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Timeout, R"(bson:"timeout,omitempty" json:"timeout,omitempty")"));
NORQ_RECORD_EXTERN(ServiceDiscoveryCache)

struct ServiceDiscovery {
  bool Enabled = false;
  std::string QueryEndpoint;
  std::string DataPath;
  bool UseNestedQuery = false;
  std::string ParentDataPath;
  std::string PortDataPath;
  bool UseTargetList = false;
  int64_t CacheTimeout = 0;
  reflect::Ptr<ServiceDiscoveryCache> Cache;
  std::string TargetPath;
  bool EndpointReturnsList = false;

  void Fill(const apidef::ServiceDiscoveryConfiguration& sd);
  void ExtractTo(apidef::ServiceDiscoveryConfiguration* sd) const;
  // (timeout, enabled): the cache block's values, or the flat timeout and
  // whether it is above 0 when there is no block.
  std::pair<int64_t, bool> CacheOptions() const;
};
NORQ_RECORD(ServiceDiscovery, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (QueryEndpoint, R"(bson:"queryEndpoint,omitempty" json:"queryEndpoint,omitempty")"),
            (DataPath, R"(bson:"dataPath,omitempty" json:"dataPath,omitempty")"),
            (UseNestedQuery, R"(bson:"useNestedQuery,omitempty" json:"useNestedQuery,omitempty")"),
            (ParentDataPath, R"(bson:"parentDataPath,omitempty" json:"parentDataPath,omitempty")"),
            (PortDataPath, R"(bson:"portDataPath,omitempty" json:"portDataPath,omitempty")"),
            (UseTargetList, R"(bson:"useTargetList,omitempty" json:"useTargetList,omitempty")"),
            (CacheTimeout, R"(bson:"cacheTimeout,omitempty" json:"cacheTimeout,omitempty")"),
            (Cache, R"(bson:"cache,omitempty" json:"cache,omitempty")"),
            (TargetPath, R"(bson:"targetPath,omitempty" json:"targetPath,omitempty")"),
            (EndpointReturnsList,
             R"(bson:"endpointReturnsList,omitempty" json:"endpointReturnsList,omitempty")"));
NORQ_RECORD_EXTERN(ServiceDiscovery)

}  // namespace norq::gateway::apidef::oas
