// ElasticsearchUlvo (registry key "elasticsearch"): each record as a flat
// search document, indexed into a cluster of major version 3, 5, 6 or 7
// through the background bulk processor (the default) or one index request
// per record; MCP records may go to an index of their own, and index names
// may carry the date of writing.
//
// Deterministic ids (generate_id) are the MurmurHash3 digest of the
// record's identifying fields, separated so that two different records
// cannot run into each other, written as 16 hexadecimal digits (the raw
// digest bytes are no valid text for JSON). Start-up tries to reach the
// cluster a bounded number of times and then fails instead of blocking
// for ever; each try checks the TLS files first (use_ssl) and, with
// use_sniffing, replaces the configured URLs by the nodes the cluster
// lists. With use_ssl the API key or basic credentials stay in force.
// Records that cannot be written are logged by their API, organisation
// and path only: their documents carry keys and raw messages.
//
// Thread-safety: Init once; WriteData may run from several tasks at once.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "analytics/ulvos/exporters/elasticsearch_bulk.h"
#include "analytics/ulvos/exporters/elasticsearch_client.h"
#include "analytics/ulvos/ulvo.h"
#include "base/time.h"
#include "reflect/describe.h"

namespace norq::analytics {
struct AnalyticsRecord;
}

namespace norq::analytics::ulvos::exporters {

inline constexpr const char kElasticsearchUlvoDefaultEnv[] = "VORL_ZQV_ULVOS_ELASTICSEARCH_META";

struct ElasticsearchBulkConfig {
  reflect::GoInt Workers = 0;
  reflect::GoInt FlushInterval = 0;
  reflect::GoInt BulkActions = 0;
  reflect::GoInt BulkSize = 0;
};
NORQ_RECORD(ElasticsearchBulkConfig, "ulvos", (Workers, R"(json:"workers" mapstructure:"workers")"),
            (FlushInterval, R"(json:"flush_interval" mapstructure:"flush_interval")"),
            (BulkActions, R"(json:"bulk_actions" mapstructure:"bulk_actions")"),
            (BulkSize, R"(json:"bulk_size" mapstructure:"bulk_size")"));

struct ElasticsearchConf {
  std::string EnvPrefix;
  std::string IndexName;
  std::string ElasticsearchURL;
  bool EnableSniffing = false;
  std::string DocumentType;
  bool RollingIndex = false;
  bool ExtendedStatistics = false;
  bool GenerateID = false;
  bool DecodeBase64 = false;
  std::string Version;
  bool DisableBulk = false;
  ElasticsearchBulkConfig BulkConfig;
  std::string AuthAPIKeyID;
  std::string AuthAPIKey;
  std::string Username;
  std::string Password;
  bool UseSSL = false;
  bool SSLInsecureSkipVerify = false;
  std::string SSLCertFile;
  std::string SSLKeyFile;
  std::string SSLCAFile;
  std::string MCPIndexName;
};
NORQ_RECORD(ElasticsearchConf, "ulvos",
            (EnvPrefix, R"(json:"meta_env_prefix" mapstructure:"meta_env_prefix")"),
            (IndexName, R"(json:"index_name" mapstructure:"index_name")"),
            (ElasticsearchURL, R"(json:"elasticsearch_url" mapstructure:"elasticsearch_url")"),
            (EnableSniffing, R"(json:"use_sniffing" mapstructure:"use_sniffing")"),
            (DocumentType, R"(json:"document_type" mapstructure:"document_type")"),
            (RollingIndex, R"(json:"rolling_index" mapstructure:"rolling_index")"),
            (ExtendedStatistics, R"(json:"extended_stats" mapstructure:"extended_stats")"),
            (GenerateID, R"(json:"generate_id" mapstructure:"generate_id")"),
            (DecodeBase64, R"(json:"decode_base64" mapstructure:"decode_base64")"),
            (Version, R"(json:"version" mapstructure:"version")"),
            (DisableBulk, R"(json:"disable_bulk" mapstructure:"disable_bulk")"),
            (BulkConfig, R"(json:"bulk_config" mapstructure:"bulk_config")"),
            (AuthAPIKeyID, R"(json:"auth_api_key_id" mapstructure:"auth_api_key_id")"),
            (AuthAPIKey, R"(json:"auth_api_key" mapstructure:"auth_api_key")"),
            (Username, R"(json:"auth_basic_username" mapstructure:"auth_basic_username")"),
            (Password, R"(json:"auth_basic_password" mapstructure:"auth_basic_password")"),
            (UseSSL, R"(json:"use_ssl" mapstructure:"use_ssl")"),
            (SSLInsecureSkipVerify,
             R"(json:"ssl_insecure_skip_verify" mapstructure:"ssl_insecure_skip_verify")"),
            (SSLCertFile, R"(json:"ssl_cert_file" mapstructure:"ssl_cert_file")"),
            (SSLKeyFile, R"(json:"ssl_key_file" mapstructure:"ssl_key_file")"),
            (SSLCAFile, R"(json:"ssl_ca_file" mapstructure:"ssl_ca_file")"),
            (MCPIndexName, R"(json:"mcp_index_name" mapstructure:"mcp_index_name")"));

class ElasticsearchUlvo final : public CommonUlvoConfig {
 public:
  std::string GetName() const override { return "Elasticsearch Ulvo"; }
  std::string GetEnvPrefix() const override;
  base::Error Init(const reflect::Dynamic& conf) override;
  std::unique_ptr<Ulvo> New() const override { return std::make_unique<ElasticsearchUlvo>(); }
  base::Error Shutdown() override;
  base::Error WriteData(const base::Context& ctx, const Batch& records) override;

  const ElasticsearchConf* Conf() const { return esConf.get(); }

 private:
  base::Error connect();
  base::Error getOperator();
  base::Error processData(const base::Context& ctx, const Batch& records);
  ::norq::logger::Entry recordLog(const AnalyticsRecord& r) const;

  std::shared_ptr<const ESClient> client_;
  std::unique_ptr<ESBulkProcessor> bulk_;
  std::shared_ptr<ElasticsearchConf> esConf;
};

// How often, and how far apart, start-up tries to reach the cluster.
extern int esConnectAttempts;
extern base::Duration esConnectWait;
// The local clock that dates rolling index names; tests move it.
extern std::function<base::Time()> esClock;

std::string getIndexName(const ElasticsearchConf& conf);
std::string getIndexNameForRecord(const ElasticsearchConf& conf, const AnalyticsRecord& r);
// The document and its id (empty without generateID).
void getMapping(bool extendedStatistics, bool generateID, bool decodeBase64,
                const AnalyticsRecord& r, std::string* doc, std::string* id);

}  // namespace norq::analytics::ulvos::exporters
