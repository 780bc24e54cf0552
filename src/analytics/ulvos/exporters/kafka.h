// KafkaUlvo (registry key "kafka"): every record as one JSON message to a
// Kafka topic over librdkafka, optionally over TLS, with SASL PLAIN or
// SCRAM and Snappy compression. Each batch makes its own producer, waits
// until every message is delivered or failed, and destroys it; the
// producer places each message with a least-bytes balancer of its own
// (kafka_balancer.h).
//
// An unknown SASL mechanism text is refused at start (connecting with no
// SASL at all is never what its operator meant); SASL without TLS keeps
// its warning. A record that fails to encode is skipped, never sent empty.
// TLS files that librdkafka cannot load fail Init, not the first batch.
// Messages the brokers do not take are returned as an error.
//
// Thread-safety: Init once; WriteData may run from several tasks at once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "analytics/ulvos/ulvo.h"
#include "base/duration.h"
#include "logger/entry.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"
#include "reflect/map.h"
#include "reflect/slice.h"

namespace norq::analytics {
struct AnalyticsRecord;
}

namespace norq::analytics::ulvos::exporters {

inline constexpr const char kKafkaUlvoDefaultEnv[] = "VORL_ZQV_ULVOS_KAFKA_META";

struct KafkaConf {
  std::string EnvPrefix;
  reflect::Slice<std::string> Broker;
  std::string ClientId;
  std::string Topic;
  reflect::Dynamic Timeout;
  bool Compressed = false;
  reflect::Map<std::string, std::string> MetaData;
  bool UseSSL = false;
  bool SSLInsecureSkipVerify = false;
  std::string SSLCertFile;
  std::string SSLKeyFile;
  std::string SSLCAFile;
  std::string SASLMechanism;
  std::string Username;
  std::string Password;
  std::string Algorithm;
  reflect::GoInt BatchBytes = 0;
};
NORQ_RECORD(KafkaConf, "ulvos",
            (EnvPrefix, R"(json:"meta_env_prefix" mapstructure:"meta_env_prefix")"),
            (Broker, R"(json:"broker" mapstructure:"broker")"),
            (ClientId, R"(json:"client_id" mapstructure:"client_id")"),
            (Topic, R"(json:"topic" mapstructure:"topic")"),
            (Timeout, R"(json:"timeout" mapstructure:"timeout")"),
            (Compressed, R"(json:"compressed" mapstructure:"compressed")"),
            (MetaData, R"(json:"meta_data" mapstructure:"meta_data")"),
            (UseSSL, R"(json:"use_ssl" mapstructure:"use_ssl")"),
            (SSLInsecureSkipVerify,
             R"(json:"ssl_insecure_skip_verify" mapstructure:"ssl_insecure_skip_verify")"),
            (SSLCertFile, R"(json:"ssl_cert_file" mapstructure:"ssl_cert_file")"),
            (SSLKeyFile, R"(json:"ssl_key_file" mapstructure:"ssl_key_file")"),
            (SSLCAFile, R"(json:"ssl_ca_file" mapstructure:"ssl_ca_file")"),
            (SASLMechanism, R"(json:"sasl_mechanism" mapstructure:"sasl_mechanism")"),
            (Username, R"(json:"sasl_username" mapstructure:"sasl_username")"),
            (Password, R"(json:"sasl_password" mapstructure:"sasl_password")"),
            (Algorithm, R"(json:"sasl_algorithm" mapstructure:"sasl_algorithm")"),
            (BatchBytes, R"(json:"batch_bytes" mapstructure:"batch_bytes")"));

class KafkaUlvo final : public CommonUlvoConfig {
 public:
  std::string GetName() const override { return "Kafka Ulvo"; }
  std::string GetEnvPrefix() const override;
  base::Error Init(const reflect::Dynamic& conf) override;
  std::unique_ptr<Ulvo> New() const override { return std::make_unique<KafkaUlvo>(); }
  base::Error WriteData(const base::Context& ctx, const Batch& records) override;

  const KafkaConf* Conf() const { return conf_.get(); }
  // The producer settings built by Init (librdkafka property names).
  const std::vector<std::pair<std::string, std::string>>& WriterConfig() const { return writer_; }

 private:
  base::Error write(const base::Context& ctx, const std::vector<std::string>& messages);

  std::shared_ptr<KafkaConf> conf_;
  std::vector<std::pair<std::string, std::string>> writer_;
  base::Duration timeout_;
  ::norq::logger::Entry kafkaLog_{nullptr};
};

// The message value of one record (keys sorted, HTML characters escaped).
base::Error kafkaMessage(const AnalyticsRecord& r,
                         const reflect::Map<std::string, std::string>& meta, std::string* out);
// The time-out setting: a number gives whole seconds, a text a duration or
// a decimal number of seconds.
base::Error kafkaTimeout(const reflect::Dynamic& v, base::Duration* out);

}  // namespace norq::analytics::ulvos::exporters
