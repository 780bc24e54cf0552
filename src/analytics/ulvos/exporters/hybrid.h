// HybridUlvo (registry key "hybrid"): forwards batches of analytics records
// to another instance of this service over the service's own RPC protocol.
// Each client opens its connections with the "proto2" preamble and a fresh
// random connection id, logs in with "Login", and sends each batch as one
// JSON text: the raw records ("PurgeAnalyticsData"), or per-organisation
// aggregates ("PurgeAnalyticsDataAggregated") optionally followed by per-API
// MCP aggregates ("PurgeAnalyticsDataMCPAggregated"). Start-up connects
// and logs in with bounded retries; a batch that finds the connection
// broken replaces the client once, without back-off.
//
// The remote bridge keeps only the records of the organisation its login
// bound and answers success for the rest, so only that organisation's
// records are sent; WriteData fails with the count of the others, logged
// by organisation. The settings hold one key, and the login's answer does
// not name its organisation: it is learnt per client from the remote's
// "GetPolicies", which answers "Access Denied" for any other organisation
// and changes nothing, once for each organisation a batch names.
//
// Without use_ssl the login key travels in the clear, so Init warns then.
//
// Thread-safety: Init once; WriteData may run from several tasks at once
// and Shutdown from any of them. connectMu serialises reconnects (the
// back-off waits of start-up happen while it is held); clientMu guards the
// client handles only briefly, and calls run without it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "analytics/ulvos/ulvo.h"
#include "base/error.h"
#include "logger/entry.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"
#include "reflect/slice.h"

namespace norq::analytics {
struct AnalyticsRecord;
}

namespace norq::quobe {
class Dispatcher;
class DispatcherClient;
}  // namespace norq::quobe

namespace norq::quobe::client {
class Client;
}  // namespace norq::quobe::client

namespace norq::analytics::ulvos::exporters {

inline constexpr const char kHybridUlvoDefaultEnv[] = "VORL_ZQV_ULVOS_HYBRID_META";
inline constexpr int64_t DefaultRPCCallTimeout = 10;
inline constexpr int64_t kDefaultRPCPoolSize = 5;

// "RPC login incorrect": the remote bridge refused the key.
extern const base::Error ErrRPCLogin;

inline constexpr const char kHybridWithoutTLS[] =
    "Hybrid ulvo is enabled without TLS (use_ssl=false); the api_key travels in the clear, "
    "in-transit encryption is strongly recommended";

struct HybridUlvoConf {
  std::string EnvPrefix;
  std::string ConnectionString;
  std::string RPCKey;
  std::string APIKey;
  reflect::Slice<std::string> IgnoreTagPrefixList;
  reflect::GoInt CallTimeout = 0;
  reflect::GoInt RPCPoolSize = 0;
  // Minutes per aggregation bucket; set only by CheckDefaults, never
  // decoded or read from the environment.
  int64_t aggregationTime = 0;
  bool Aggregated = false;
  bool TrackAllPaths = false;
  bool StoreAnalyticsPerMinute = false;
  bool EnableMCPAggregation = false;
  bool UseSSL = false;
  bool SSLInsecureSkipVerify = false;

  // Replaces zero values: CallTimeout 10, RPCPoolSize 5, and with
  // Aggregated an aggregationTime of 60 (1 with per-minute storage).
  void CheckDefaults();
};
NORQ_RECORD(HybridUlvoConf, "ulvos",
            (EnvPrefix, R"(json:"meta_env_prefix" mapstructure:"meta_env_prefix")"),
            (ConnectionString, R"(json:"connection_string" mapstructure:"connection_string")"),
            (RPCKey, R"(json:"rpc_key" mapstructure:"rpc_key")"),
            (APIKey, R"(json:"api_key" mapstructure:"api_key")"),
            (IgnoreTagPrefixList,
             R"(json:"ignore_tag_prefix_list" mapstructure:"ignore_tag_prefix_list")"),
            (CallTimeout, R"(json:"call_timeout" mapstructure:"call_timeout")"),
            (RPCPoolSize, R"(json:"rpc_pool_size" mapstructure:"rpc_pool_size")"),
            (Aggregated, R"(json:"aggregated" mapstructure:"aggregated")"),
            (TrackAllPaths, R"(json:"track_all_paths" mapstructure:"track_all_paths")"),
            (StoreAnalyticsPerMinute,
             R"(json:"store_analytics_per_minute" mapstructure:"store_analytics_per_minute")"),
            (EnableMCPAggregation,
             R"(json:"enable_mcp_aggregation" mapstructure:"enable_mcp_aggregation")"),
            (UseSSL, R"(json:"use_ssl" mapstructure:"use_ssl")"),
            (SSLInsecureSkipVerify,
             R"(json:"ssl_insecure_skip_verify" mapstructure:"ssl_insecure_skip_verify")"));

// Runs op at once and again after each failure with exponential back-off
// (0.5 s growing by 1.5 up to 60 s, each wait drawn from 50 % to 150 %),
// logging message at error level before each wait; gives up after 3
// retries, or when the next wait would pass 15 minutes from the start, with
// the last error. Replaceable so that tests need not wait.
using RetryFunc =
    std::function<base::Error(const std::function<base::Error()>& op, const std::string& message,
                              const ::norq::logger::Entry& log)>;
extern RetryFunc retryAndLog;

class HybridUlvo final : public CommonUlvoConfig {
 public:
  HybridUlvo();
  ~HybridUlvo() override;
  HybridUlvo(const HybridUlvo&) = delete;
  HybridUlvo& operator=(const HybridUlvo&) = delete;

  std::string GetName() const override { return "Hybrid ulvo"; }
  base::Error Init(const reflect::Dynamic& conf) override;
  std::unique_ptr<Ulvo> New() const override { return std::make_unique<HybridUlvo>(); }
  base::Error WriteData(const base::Context& ctx, const Batch& records) override;
  base::Error Shutdown() override;

  const HybridUlvoConf* Conf() const { return hybridConfig_.get(); }

 private:
  // The client in use with its call handle.
  struct Session;
  // What the connection hooks of every client share with the exporter;
  // the hooks hold it by shared reference, since a dial may end after
  // the client was stopped and the exporter is gone.
  struct Shared;

  base::Error connectAndLogin(bool retry);
  base::Error connectRPC();
  void startDispatcher(std::shared_ptr<quobe::client::Client> client);
  void stopClient();
  std::pair<reflect::Dynamic, base::Error> callRPCFn(const std::string& name,
                                                     reflect::Dynamic request);
  base::Error RPCLogin();
  base::Error sendMCPAggregates(const std::vector<AnalyticsRecord>& records);
  // Whether the login of the current client serves org; an error when the
  // remote could not be asked.
  base::Error loginServes(const std::string& org, bool* serves);
  // The records of the batch whose organisation the login serves, and the
  // count of the others by organisation.
  base::Error recordsOfTheLogin(const Batch& records, Batch* kept,
                                std::map<std::string, size_t>* others);

  std::mutex connectMu_;
  std::shared_mutex clientMu_;
  std::atomic<uint64_t> clientGen_{0};
  std::shared_ptr<Session> session_;  // guarded by clientMu_
  std::shared_ptr<quobe::Dispatcher> dispatcher_;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<HybridUlvoConf> hybridConfig_;
  // What loginServes learnt, for the client generation loginGen_.
  std::mutex loginOrgsMu_;
  uint64_t loginGen_ = 0;                  // guarded by loginOrgsMu_
  std::map<std::string, bool> loginOrgs_;  // guarded by loginOrgsMu_
};

}  // namespace norq::analytics::ulvos::exporters
