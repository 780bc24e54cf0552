// Influx2Ulvo (registry key "influx2"): every record as one point of the
// measurement "analytics" in an InfluxDB 2.x bucket, through the client's
// background write queue, which retries and bounds what it holds (see
// Influx2Client). With flush set, WriteData sends the queue before it
// returns and reports the points that could not be written as its error.
//
// Thread-safety: Init once; WriteData may run from several tasks at once.
#pragma once

#include <memory>
#include <string>

#include "analytics/ulvos/exporters/influx2_client.h"
#include "analytics/ulvos/ulvo.h"
#include "reflect/describe.h"
#include "reflect/slice.h"

namespace norq::analytics::ulvos::exporters {

inline constexpr const char kInflux2UlvoDefaultEnv[] = "VORL_ZQV_ULVOS_INFLUX2_META";

struct RetentionRule {
  int64_t EverySeconds = 0;
  int64_t ShardGroupDurationSeconds = 0;
  std::string Type;
};
NORQ_RECORD(RetentionRule, "ulvos",
            (EverySeconds, R"(json:"every_seconds" mapstructure:"every_seconds")"),
            (ShardGroupDurationSeconds,
             R"(json:"shard_group_duration_seconds" mapstructure:"shard_group_duration_seconds")"),
            (Type, R"(json:"type" mapstructure:"type")"));

struct NewBucket {
  std::string Description;
  reflect::Slice<RetentionRule> RetentionRules;
};
NORQ_RECORD(NewBucket, "ulvos", (Description, R"(json:"description" mapstructure:"description")"),
            (RetentionRules, R"(json:"retention_rules" mapstructure:"retention_rules")"));

struct Influx2Conf {
  std::string EnvPrefix;
  std::string BucketName;
  std::string OrgName;
  std::string Addr;
  std::string Token;
  reflect::Slice<std::string> Fields;
  reflect::Slice<std::string> Tags;
  bool Flush = false;
  bool CreateMissingBucket = false;
  NewBucket NewBucketConfig;
};
NORQ_RECORD(
    Influx2Conf, "ulvos", (EnvPrefix, R"(json:"meta_env_prefix" mapstructure:"meta_env_prefix")"),
    (BucketName, R"(json:"bucket" mapstructure:"bucket")"),
    (OrgName, R"(json:"organization" mapstructure:"organization")"),
    (Addr, R"(json:"address" mapstructure:"address")"),
    (Token, R"(json:"token" mapstructure:"token")"),
    (Fields, R"(json:"fields" mapstructure:"fields")"),
    (Tags, R"(json:"tags" mapstructure:"tags")"), (Flush, R"(json:"flush" mapstructure:"flush")"),
    (CreateMissingBucket, R"(json:"create_missing_bucket" mapstructure:"create_missing_bucket")"),
    (NewBucketConfig, R"(json:"new_bucket_config" mapstructure:"new_bucket_config")"));

class Influx2Ulvo final : public CommonUlvoConfig {
 public:
  std::string GetName() const override { return "InfluxDB2 Ulvo"; }
  std::string GetEnvPrefix() const override;
  base::Error Init(const reflect::Dynamic& conf) override;
  std::unique_ptr<Ulvo> New() const override { return std::make_unique<Influx2Ulvo>(); }
  base::Error Shutdown() override;
  base::Error WriteData(const base::Context& ctx, const Batch& records) override;

  const Influx2Conf* Conf() const { return conf_.get(); }

 private:
  base::Error createBucket(const base::Context& ctx, const std::string& orgID);

  std::shared_ptr<Influx2Conf> conf_;
  std::unique_ptr<Influx2Client> client_;
};

}  // namespace norq::analytics::ulvos::exporters
