// SplunkUlvo (registry key "splunk"): every record as one HTTP Event
// Collector event, {"time": seconds, "event": {selected fields}}, posted
// one per request or, with batching, concatenated (nothing between
// events) into bodies up to a byte limit. Requests carry "Authorization:
// Splunk <token>" and go through the shared retrying sender; a request
// that still fails ends WriteData with its error. Each attempt is bounded
// by the writer's time-out (SetTimeout), 30 s when none is set, besides
// the caller's context: a collector that takes the connection and never
// answers would otherwise hold the batch for ever.
//
// Thread-safety: Init once; WriteData may run from several tasks at once
// (the batch buffer is local to a call, the client immutable).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analytics/retry/backoff_http_retry.h"
#include "analytics/ulvos/ulvo.h"
#include "base/duration.h"
#include "httpclient/client.h"
#include "reflect/describe.h"

namespace norq::analytics {
struct AnalyticsRecord;
}

namespace norq::analytics::ulvos::exporters {

inline constexpr const char kSplunkUlvoDefaultEnv[] = "VORL_ZQV_ULVOS_SPLUNK_META";
inline constexpr const char kSplunkCollectorPath[] = "/services/collector/event/1.0";
inline constexpr int64_t kSplunkDefaultBatchMaxContentLength = 838860800;
inline constexpr base::Duration kSplunkDefaultRequestTimeout = base::kSecond * 30;

struct SplunkUlvoConfig {
  std::string EnvPrefix;
  std::string CollectorToken;
  std::string CollectorURL;
  bool SSLInsecureSkipVerify = false;
  std::string SSLCertFile;
  std::string SSLKeyFile;
  std::string SSLCAFile;
  std::string SSLServerName;
  bool ObfuscateAPIKeys = false;
  reflect::GoInt ObfuscateAPIKeysLength = 0;
  reflect::Slice<std::string> Fields;
  reflect::Slice<std::string> IgnoreTagPrefixList;
  bool EnableBatch = false;
  reflect::GoInt BatchMaxContentLength = 0;
  uint64_t MaxRetries = 0;
};
NORQ_RECORD(SplunkUlvoConfig, "ulvos",
            (EnvPrefix, R"(json:"meta_env_prefix" mapstructure:"meta_env_prefix")"),
            (CollectorToken, R"(json:"collector_token" mapstructure:"collector_token")"),
            (CollectorURL, R"(json:"collector_url" mapstructure:"collector_url")"),
            (SSLInsecureSkipVerify,
             R"(json:"ssl_insecure_skip_verify" mapstructure:"ssl_insecure_skip_verify")"),
            (SSLCertFile, R"(json:"ssl_cert_file" mapstructure:"ssl_cert_file")"),
            (SSLKeyFile, R"(json:"ssl_key_file" mapstructure:"ssl_key_file")"),
            (SSLCAFile, R"(json:"ssl_ca_file" mapstructure:"ssl_ca_file")"),
            (SSLServerName, R"(json:"ssl_server_name" mapstructure:"ssl_server_name")"),
            (ObfuscateAPIKeys, R"(json:"obfuscate_api_keys" mapstructure:"obfuscate_api_keys")"),
            (ObfuscateAPIKeysLength,
             R"(json:"obfuscate_api_keys_length" mapstructure:"obfuscate_api_keys_length")"),
            (Fields, R"(json:"fields" mapstructure:"fields")"),
            (IgnoreTagPrefixList,
             R"(json:"ignore_tag_prefix_list" mapstructure:"ignore_tag_prefix_list")"),
            (EnableBatch, R"(json:"enable_batch" mapstructure:"enable_batch")"),
            (BatchMaxContentLength,
             R"(json:"batch_max_content_length" mapstructure:"batch_max_content_length")"),
            (MaxRetries, R"(json:"max_retries" mapstructure:"max_retries")"));

struct SplunkClient {
  std::string Token;
  std::string CollectorURL;
  std::shared_ptr<const httpclient::Client> httpClient;
  std::unique_ptr<retry::BackoffHTTPRetry> retry;
};

// Checks the settings and builds the client; the URL's path becomes the
// collector's event path whatever it was; timeout bounds each request.
base::Error newSplunkClient(const std::string& token, const std::string& collectorURL,
                            const std::string& certFile, const std::string& keyFile,
                            const std::string& caFile, const std::string& serverName,
                            bool skipVerify, const ::norq::logger::Entry& log,
                            base::Duration timeout, std::unique_ptr<SplunkClient>* out);

class SplunkUlvo final : public CommonUlvoConfig {
 public:
  std::string GetName() const override { return "Splunk Ulvo"; }
  std::string GetEnvPrefix() const override;
  base::Error Init(const reflect::Dynamic& conf) override;
  std::unique_ptr<Ulvo> New() const override { return std::make_unique<SplunkUlvo>(); }
  base::Error WriteData(const base::Context& ctx, const Batch& records) override;

  // The tags that begin with none of the ignored prefixes, in order.
  std::vector<std::string> FilterTags(const std::vector<std::string>& tags) const;
  // The collector event of one record, as JSON.
  std::string Event(const AnalyticsRecord& r) const;

  const SplunkUlvoConfig* Conf() const { return config_.get(); }
  const SplunkClient* Client() const { return client_.get(); }

 private:
  base::Error send(const base::Context& ctx, std::string body) const;

  std::unique_ptr<SplunkClient> client_;
  std::shared_ptr<SplunkUlvoConfig> config_;
};

}  // namespace norq::analytics::ulvos::exporters
