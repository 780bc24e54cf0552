// DogStatsdUlvo (registry key "dogstatsd"): one histogram sample
// "request_time" per record, tagged with chosen record fields, sent to a
// DogStatsD agent. Samples the client could not send fail WriteData (after
// the rest of the batch), and so do, with buffering, payloads that the
// client's background flush lost since the previous batch.
//
// Thread-safety: Init once; WriteData may run from several tasks at once
// (the client serialises its buffer).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "analytics/ulvos/exporters/dogstatsd_client.h"
#include "analytics/ulvos/ulvo.h"
#include "reflect/describe.h"
#include "reflect/slice.h"

namespace norq::analytics {
struct AnalyticsRecord;
}

namespace norq::analytics::ulvos::exporters {

inline constexpr const char kDogStatsdUlvoDefaultEnv[] = "VORL_ZQV_ULVOS_DOGSTATSD_META";

struct DogStatsdConf {
  std::string EnvPrefix;
  std::string Namespace;
  std::string Address;
  double SampleRate = 0;
  bool AsyncUDS = false;
  reflect::GoInt AsyncUDSWriteTimeout = 0;
  bool Buffered = false;
  reflect::GoInt BufferedMaxMessages = 0;
  reflect::Slice<std::string> Tags;
};
NORQ_RECORD(
    DogStatsdConf, "ulvos", (EnvPrefix, R"(json:"meta_env_prefix" mapstructure:"meta_env_prefix")"),
    (Namespace, R"(json:"namespace" mapstructure:"namespace")"),
    (Address, R"(json:"address" mapstructure:"address")"),
    (SampleRate, R"(json:"sample_rate" mapstructure:"sample_rate")"),
    (AsyncUDS, R"(json:"async_uds" mapstructure:"async_uds")"),
    (AsyncUDSWriteTimeout,
     R"(json:"async_uds_write_timeout_seconds" mapstructure:"async_uds_write_timeout_seconds")"),
    (Buffered, R"(json:"buffered" mapstructure:"buffered")"),
    (BufferedMaxMessages, R"(json:"buffered_max_messages" mapstructure:"buffered_max_messages")"),
    (Tags, R"(json:"tags" mapstructure:"tags")"));

class DogStatsdUlvo final : public CommonUlvoConfig {
 public:
  std::string GetName() const override { return "DogStatsd Ulvo"; }
  std::string GetEnvPrefix() const override;
  base::Error Init(const reflect::Dynamic& conf) override;
  std::unique_ptr<Ulvo> New() const override { return std::make_unique<DogStatsdUlvo>(); }
  base::Error Shutdown() override;
  base::Error WriteData(const base::Context& ctx, const Batch& records) override;

  const DogStatsdConf* Conf() const { return conf_.get(); }

 private:
  base::Error connect(const DogStatsdClientOptions& options);

  std::shared_ptr<DogStatsdConf> conf_;
  std::unique_ptr<DogStatsdClient> client_;
};

// The record's tags for the configured names (empty: the default set);
// fails on a name that is not a tag.
base::Error dogstatsdTags(const AnalyticsRecord& r, const std::vector<std::string>& names,
                          std::vector<std::string>* out);

}  // namespace norq::analytics::ulvos::exporters
