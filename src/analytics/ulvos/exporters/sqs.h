// SQSUlvo (registry key "sqs"): every analytics record as one message of an
// Amazon SQS queue, its body the record's JSON form, sent with
// SendMessageBatch in batches of aws_sqs_batch_limit. Each message's entry
// id is a fresh ULID; FIFO queues get the same ULID as deduplication id and
// a fixed message group id when so configured. The queue's URL is looked
// up once, at Init.
//
// Entries that the service refuses inside a successful call are sent once
// more (those not refused for their own content), and what is still
// refused, like a refusal naming an id the batch did not hold, makes
// WriteData fail, naming the entries, after the later batches have been
// sent. A batch limit below 1 sends batches of 10, the
// most the service takes.
//
// Thread-safety: Init once; afterwards WriteData may run from several
// tasks at once (the client and the ULID source are thread-safe).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/ulvos/exporters/sqs_client.h"
#include "analytics/ulvos/ulvo.h"
#include "logger/entry.h"
#include "reflect/describe.h"

namespace norq::analytics::ulvos::exporters {

inline constexpr const char kSQSPrefix[] = "sqs-ulvo";
inline constexpr const char kSQSDefaultENV[] = "VORL_ZQV_ULVOS_SQS_META";
// The most entries SQS accepts in one SendMessageBatch call.
inline constexpr int64_t kSQSMaxBatchEntries = 10;

struct SQSConf {
  std::string EnvPrefix;
  std::string QueueName;
  std::string AWSRegion;
  std::string AWSSecret;
  std::string AWSKey;
  std::string AWSToken;
  std::string AWSEndpoint;
  std::string AWSMessageGroupID;
  bool AWSMessageIDDeduplicationEnabled = false;
  int32_t AWSDelaySeconds = 0;
  reflect::GoInt AWSSQSBatchLimit = 0;
};
NORQ_RECORD(
    SQSConf, "ulvos", (EnvPrefix, R"(json:"meta_env_prefix" mapstructure:"meta_env_prefix")"),
    (QueueName, R"(json:"aws_queue_name" mapstructure:"aws_queue_name")"),
    (AWSRegion, R"(json:"aws_region" mapstructure:"aws_region")"),
    (AWSSecret, R"(json:"aws_secret" mapstructure:"aws_secret")"),
    (AWSKey, R"(json:"aws_key" mapstructure:"aws_key")"),
    (AWSToken, R"(json:"aws_token" mapstructure:"aws_token")"),
    (AWSEndpoint, R"(json:"aws_endpoint" mapstructure:"aws_endpoint")"),
    (AWSMessageGroupID, R"(json:"aws_message_group_id" mapstructure:"aws_message_group_id")"),
    (AWSMessageIDDeduplicationEnabled,
     R"(json:"aws_message_id_deduplication_enabled" mapstructure:"aws_message_id_deduplication_enabled")"),
    (AWSDelaySeconds, R"(json:"aws_delay_seconds" mapstructure:"aws_delay_seconds")"),
    (AWSSQSBatchLimit, R"(json:"aws_sqs_batch_limit" mapstructure:"aws_sqs_batch_limit")"));

class SQSUlvo final : public CommonUlvoConfig {
 public:
  std::string GetName() const override { return "SQS Ulvo"; }
  std::string GetEnvPrefix() const override;
  base::Error Init(const reflect::Dynamic& conf) override;
  std::unique_ptr<Ulvo> New() const override { return std::make_unique<SQSUlvo>(); }
  base::Error WriteData(const base::Context& ctx, const Batch& records) override;

  // The client for the settings: the AWS configuration of AWSRegion, with
  // the static keys when AWSKey and AWSSecret are both set, else the
  // credential chain's; requests go to AWSEndpoint when it is set.
  base::Error NewSQSPublisher(std::unique_ptr<SQSSendMessageBatchAPI>* out) const;

  const SQSConf* Conf() const { return conf_.get(); }
  const std::optional<std::string>& QueueURL() const { return queueURL_; }

 private:
  base::Error write(const base::Context& ctx,
                    const std::vector<SendMessageBatchRequestEntry>& messages);
  // Sends the refused entries of one batch that may succeed again once
  // more; *unsent gets those that still were not accepted.
  void retryFailed(const base::Context& ctx, const SendMessageBatchInput& batch,
                   const std::vector<BatchResultErrorEntry>& failed,
                   std::vector<BatchResultErrorEntry>* unsent);

  std::unique_ptr<SQSSendMessageBatchAPI> client_;
  std::optional<std::string> queueURL_;
  std::shared_ptr<SQSConf> conf_;
  ::norq::logger::Entry sqsLog_{nullptr};
};

}  // namespace norq::analytics::ulvos::exporters
