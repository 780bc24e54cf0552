// Proxy settings of a definition: listen path, upstream target and target
// list, TLS transport and service discovery (key "proxy").
//
// HostList is the one runtime object here: the load-balanced target list
// a gateway builds from the settings, guarded by a reader/writer lock so
// that one task may replace it while others read it. It is never part of
// the JSON or document form.
//
// Thread-safety: the settings records are plain values, written before
// they are shared. HostList is safe for concurrent use.
#pragma once

#include <cstdint>
#include <shared_mutex>
#include <string>
#include <utility>

#include "base/error.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef {

class HostList {
 public:
  HostList() = default;
  // Copies hold the same hosts under a lock of their own.
  HostList(const HostList& other);
  HostList& operator=(const HostList& other);

  // Replaces the host list, under the write lock.
  void Set(reflect::Slice<std::string> hosts);
  // The current hosts, read under the read lock.
  reflect::Slice<std::string> All() const;
  int64_t Len() const;
  // The host at position i: "index must be positive int" when i < 0 (0 is
  // accepted), "index out of range" past the last host.
  std::pair<std::string, base::Error> GetIndex(int64_t i) const;

 private:
  // The description's builder reads hosts.
  template <class NorqTag>
  friend const reflect::TypeInfo& NorqDescribeBuild(const HostList*, NorqTag);

  mutable std::shared_mutex mu_;
  reflect::Slice<std::string> hosts;
};
NORQ_RECORD(HostList, "apidef", (hosts, ""));
NORQ_RECORD_EXTERN(HostList)

struct ServiceDiscoveryConfiguration {
  // The discovery cache setting: CacheTimeout, and whether caching is on.
  std::pair<int64_t, bool> CacheOptions() const { return {CacheTimeout, !CacheDisabled}; }

  bool UseDiscoveryService = false;
  std::string QueryEndpoint;
  bool UseNestedQuery = false;
  std::string ParentDataPath;
  std::string DataPath;
  std::string PortDataPath;
  std::string TargetPath;
  bool UseTargetList = false;
  bool CacheDisabled = false;
  int64_t CacheTimeout = 0;
  bool EndpointReturnsList = false;
};
NORQ_RECORD(ServiceDiscoveryConfiguration, "apidef",
            (UseDiscoveryService, R"(bson:"use_discovery_service" json:"use_discovery_service")"),
            (QueryEndpoint, R"(bson:"query_endpoint" json:"query_endpoint")"),
            (UseNestedQuery, R"(bson:"use_nested_query" json:"use_nested_query")"),
            (ParentDataPath, R"(bson:"parent_data_path" json:"parent_data_path")"),
            (DataPath, R"(bson:"data_path" json:"data_path")"),
            (PortDataPath, R"(bson:"port_data_path" json:"port_data_path")"),
            (TargetPath, R"(bson:"target_path" json:"target_path")"),
            (UseTargetList, R"(bson:"use_target_list" json:"use_target_list")"),
            (CacheDisabled, R"(bson:"cache_disabled" json:"cache_disabled")"),
            (CacheTimeout, R"(bson:"cache_timeout" json:"cache_timeout")"),
            (EndpointReturnsList, R"(bson:"endpoint_returns_list" json:"endpoint_returns_list")"));
NORQ_RECORD_EXTERN(ServiceDiscoveryConfiguration)

// The TLS transport settings, a record of their own only inside ProxyConfig.
struct ProxyTransport {
  bool SSLInsecureSkipVerify = false;
  reflect::Slice<std::string> SSLCipherSuites;
  uint16_t SSLMinVersion = 0;
  uint16_t SSLMaxVersion = 0;
  bool SSLForceCommonNameCheck = false;
  std::string ProxyURL;
};
NORQ_RECORD(ProxyTransport, "apidef",
            (SSLInsecureSkipVerify,
             R"(bson:"ssl_insecure_skip_verify" json:"ssl_insecure_skip_verify")"),
            (SSLCipherSuites, R"(bson:"ssl_ciphers" json:"ssl_ciphers")"),
            (SSLMinVersion, R"(bson:"ssl_min_version" json:"ssl_min_version")"),
            (SSLMaxVersion, R"(bson:"ssl_max_version" json:"ssl_max_version")"),
            (SSLForceCommonNameCheck, R"(json:"ssl_force_common_name_check")"),
            (ProxyURL, R"(bson:"proxy_url" json:"proxy_url")"));
NORQ_RECORD_EXTERN(ProxyTransport)

struct ProxyConfig {
  bool PreserveHostHeader = false;
  std::string ListenPath;
  std::string TargetURL;
  bool DisableStripSlash = false;
  bool StripListenPath = false;
  bool EnableLoadBalancing = false;
  reflect::Slice<std::string> Targets;
  reflect::Ptr<HostList> StructuredTargetList;
  bool CheckHostAgainstUptimeTests = false;
  ServiceDiscoveryConfiguration ServiceDiscovery;
  ProxyTransport Transport;
};
NORQ_RECORD(ProxyConfig, "apidef",
            (PreserveHostHeader, R"(bson:"preserve_host_header" json:"preserve_host_header")"),
            (ListenPath, R"(bson:"listen_path" json:"listen_path")"),
            (TargetURL, R"(bson:"target_url" json:"target_url")"),
            (DisableStripSlash, R"(bson:"disable_strip_slash" json:"disable_strip_slash")"),
            (StripListenPath, R"(bson:"strip_listen_path" json:"strip_listen_path")"),
            (EnableLoadBalancing, R"(bson:"enable_load_balancing" json:"enable_load_balancing")"),
            (Targets, R"(bson:"target_list" json:"target_list")"),
            (StructuredTargetList, R"(bson:"-" json:"-")"),
            (CheckHostAgainstUptimeTests,
             R"(bson:"check_host_against_uptime_tests" json:"check_host_against_uptime_tests")"),
            (ServiceDiscovery, R"(bson:"service_discovery" json:"service_discovery")"),
            (Transport, R"(bson:"transport" json:"transport")"));
NORQ_RECORD_EXTERN(ProxyConfig)

}  // namespace norq::gateway::apidef
