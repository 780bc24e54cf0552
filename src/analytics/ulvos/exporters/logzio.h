// LogzioUlvo (registry key "logzio"): every record as one JSON event,
// handed to the Logz.io sender, which queues events on disk and ships them
// in the background. The account token never appears in log lines.
// Events the sender does not queue (disk above the threshold, a queue
// file that cannot be written, an event too large for one request) fail
// WriteData after the rest of the batch has been handed on.
//
// Thread-safety: Init once; WriteData may run from several tasks at once.
#pragma once

#include <memory>
#include <string>

#include "analytics/ulvos/exporters/logzio_sender.h"
#include "analytics/ulvos/ulvo.h"
#include "reflect/describe.h"

namespace norq::analytics {
struct AnalyticsRecord;
}

namespace norq::analytics::ulvos::exporters {

inline constexpr const char kLogzioUlvoDefaultEnv[] = "VORL_ZQV_ULVOS_LOGZIO_META";
inline constexpr const char kLogzioDefaultURL[] = "https://listener.logz.io:8071";

struct LogzioUlvoConfig {
  std::string EnvPrefix;
  bool CheckDiskSpace = false;
  reflect::GoInt DiskThreshold = 0;
  std::string DrainDuration;
  std::string QueueDir;
  std::string Token;
  std::string URL;
};
NORQ_RECORD(LogzioUlvoConfig, "ulvos",
            (EnvPrefix, R"(json:"meta_env_prefix" mapstructure:"meta_env_prefix")"),
            (CheckDiskSpace, R"(json:"check_disk_space" mapstructure:"check_disk_space")"),
            (DiskThreshold, R"(json:"disk_threshold" mapstructure:"disk_threshold")"),
            (DrainDuration, R"(json:"drain_duration" mapstructure:"drain_duration")"),
            (QueueDir, R"(json:"queue_dir" mapstructure:"queue_dir")"),
            (Token, R"(json:"token" mapstructure:"token")"),
            (URL, R"(json:"url" mapstructure:"url")"));

LogzioUlvoConfig NewLogzioUlvoConfig();
base::Error NewLogzioClient(const LogzioUlvoConfig& conf, std::unique_ptr<LogzioSender>* out);
// The event of one record.
std::string logzioEvent(const AnalyticsRecord& r);

class LogzioUlvo final : public CommonUlvoConfig {
 public:
  std::string GetName() const override { return "Logzio Ulvo"; }
  std::string GetEnvPrefix() const override;
  base::Error Init(const reflect::Dynamic& conf) override;
  std::unique_ptr<Ulvo> New() const override { return std::make_unique<LogzioUlvo>(); }
  base::Error WriteData(const base::Context& ctx, const Batch& records) override;

  const LogzioUlvoConfig* Conf() const { return config_.get(); }
  LogzioSender* Sender() const { return sender_.get(); }

 private:
  std::unique_ptr<LogzioSender> sender_;
  std::shared_ptr<LogzioUlvoConfig> config_;
};

}  // namespace norq::analytics::ulvos::exporters
