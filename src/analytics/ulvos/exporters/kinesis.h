// KinesisUlvo (registry key "kinesis"): every record as one JSON data
// record in an Amazon Kinesis data stream, PutRecords per sub-batch of
// BatchSize, each under a random partition key; optionally makes sure the
// stream is encrypted with a given KMS key at start-up. Requests are
// signed with the AWS credential chain (src/cloud/aws).
//
// A record whose partition key cannot be drawn or whose data is empty is
// skipped alone (the service would refuse the whole call for it); a
// negative batch size is refused at start. Failed calls, and records the
// stream refuses inside a successful call, are not retried: once every
// sub-batch has been tried, WriteData fails naming how many there were and
// the first cause, so that the caller can keep the batch.
//
// Thread-safety: Init once; WriteData may run from several tasks at once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "analytics/ulvos/ulvo.h"
#include "logger/entry.h"
#include "reflect/describe.h"

namespace norq::analytics::ulvos::exporters {

inline constexpr const char kKinesisUlvoDefaultEnv[] = "VORL_ZQV_ULVOS_KINESIS_META";

struct KinesisConf {
  std::string EnvPrefix;
  std::string StreamName;
  std::string Region;
  reflect::GoInt BatchSize = 0;
  std::string KMSKeyID;
};
NORQ_RECORD(KinesisConf, "ulvos",
            (EnvPrefix, R"(json:"meta_env_prefix" mapstructure:"meta_env_prefix")"),
            (StreamName, R"(json:"stream_name" mapstructure:"stream_name")"),
            (Region, R"(json:"region" mapstructure:"region")"),
            (BatchSize, R"(json:"batch_size" mapstructure:"batch_size")"),
            (KMSKeyID, R"(json:"kms_key_id" mapstructure:"kms_key_id")"));

struct KinesisEntry {
  std::string Data;
  std::string PartitionKey;
};
struct KinesisResult {
  std::string ErrorCode, ErrorMessage, SequenceNumber, ShardId;
};

// The three stream operations the exporter needs.
class KinesisClient {
 public:
  virtual ~KinesisClient() = default;
  // The stream's encryption type and KMS key id.
  virtual base::Error DescribeStream(const base::Context& ctx, const std::string& stream,
                                     std::string* encryptionType, std::string* keyID) = 0;
  virtual base::Error PutRecords(const base::Context& ctx, const std::string& stream,
                                 const std::vector<KinesisEntry>& entries,
                                 std::vector<KinesisResult>* results) = 0;
  virtual base::Error StartStreamEncryption(const base::Context& ctx, const std::string& stream,
                                            const std::string& type, const std::string& keyID) = 0;
};

class KinesisUlvo final : public CommonUlvoConfig {
 public:
  std::string GetName() const override { return "Kinesis Ulvo"; }
  std::string GetEnvPrefix() const override;
  base::Error Init(const reflect::Dynamic& conf) override;
  std::unique_ptr<Ulvo> New() const override { return std::make_unique<KinesisUlvo>(); }
  base::Error WriteData(const base::Context& ctx, const Batch& records) override;

  const KinesisConf* Conf() const { return conf_.get(); }

 private:
  base::Error ensureEncryption();

  std::unique_ptr<KinesisClient> client_;
  std::shared_ptr<KinesisConf> conf_;
  ::norq::logger::Entry kinesisLog_{nullptr};
};

}  // namespace norq::analytics::ulvos::exporters
