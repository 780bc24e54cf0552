/*
 * Converts discovery settings to and from the classic record, where the cache is a negative flag
 * plus a timeout.
 */
#include "gateway/apidef/oas/upstream_service_discovery.h"

#include "gateway/apidef/proxy.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(ServiceDiscoveryCache)
NORQ_RECORD_INSTANCE(ServiceDiscovery)

void ServiceDiscovery::Fill(const apidef::ServiceDiscoveryConfiguration& sd) {
  Enabled = sd.UseDiscoveryService;
  QueryEndpoint = sd.QueryEndpoint;
  DataPath = sd.DataPath;
  UseNestedQuery = sd.UseNestedQuery;
  ParentDataPath = sd.ParentDataPath;
  PortDataPath = sd.PortDataPath;
  UseTargetList = sd.UseTargetList;
  TargetPath = sd.TargetPath;
  EndpointReturnsList = sd.EndpointReturnsList;
  // A cache that is off, or discovery that is off, carries no timeout.
  Cache.reset();
  // A timeout of 30 becomes the block {true, 30}; with either switch off there is no block.
  if (sd.UseDiscoveryService && !sd.CacheDisabled) {
    Cache = reflect::Ptr<ServiceDiscoveryCache>::Make({true, sd.CacheTimeout});
  }
  CacheTimeout = 0;
}

void ServiceDiscovery::ExtractTo(apidef::ServiceDiscoveryConfiguration* sd) const {
  sd->UseDiscoveryService = Enabled;
  sd->QueryEndpoint = QueryEndpoint;
  sd->DataPath = DataPath;
  sd->UseNestedQuery = UseNestedQuery;
  sd->ParentDataPath = ParentDataPath;
  sd->PortDataPath = PortDataPath;
  sd->UseTargetList = UseTargetList;
  sd->TargetPath = TargetPath;
  sd->EndpointReturnsList = EndpointReturnsList;
  auto [timeout, enabled] = CacheOptions();
  // Discovery that is off forces the cache off, yet the timeout is still written: a flat 30 gives
  // CacheDisabled true and CacheTimeout 30.
  sd->CacheDisabled = !enabled || !Enabled;
  sd->CacheTimeout = timeout;
}

std::pair<int64_t, bool> ServiceDiscovery::CacheOptions() const {
  // A present block wins even when it is off: {false, 7} beside a flat 30 yields (7, false).
  if (Cache) return {Cache->Timeout, Cache->Enabled};
  return {CacheTimeout, CacheTimeout > 0};
}

}  // namespace norq::gateway::apidef::oas
