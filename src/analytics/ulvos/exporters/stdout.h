// StdOutUlvo (registry key "stdout"): every record as one log line. In
// JSON mode ("format": "json") one JSON object per line on standard output,
// the raw request and response compacted to one line each; otherwise one
// info entry of the analytics logger carrying the record as a field.
//
// Thread-safety: Init once; WriteData may run from several tasks at once
// (each JSON line goes out in one write).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "analytics/ulvos/ulvo.h"
#include "base/time.h"
#include "reflect/describe.h"

namespace norq::analytics {
struct AnalyticsRecord;
}

namespace norq::analytics::ulvos::exporters {

inline constexpr const char stdOutDefaultENV[] = "VORL_ZQV_ULVOS_STDOUT_META";
inline constexpr const char stdOutPrefix[] = "stdout-ulvo";
inline constexpr const char kStdOutDefaultLogFieldName[] = "vorl-analytics-record";

struct StdOutConf {
  std::string EnvPrefix;
  std::string Format;
  std::string LogFieldName;
  bool UseLegacyPayloadFormat = false;
};
NORQ_RECORD(StdOutConf, "ulvos",
            (EnvPrefix, R"(json:"meta_env_prefix" mapstructure:"meta_env_prefix")"),
            (Format, R"(json:"format" mapstructure:"format")"),
            (LogFieldName, R"(json:"log_field_name" mapstructure:"log_field_name")"),
            (UseLegacyPayloadFormat,
             R"(json:"use_legacy_payload_format" mapstructure:"use_legacy_payload_format")"));

class StdOutUlvo final : public CommonUlvoConfig {
 public:
  std::string GetName() const override { return "Stdout Ulvo"; }
  std::string GetEnvPrefix() const override;
  base::Error Init(const reflect::Dynamic& conf) override;
  std::unique_ptr<Ulvo> New() const override { return std::make_unique<StdOutUlvo>(); }
  // Returns an error naming the records left unwritten when the context
  // ends first.
  base::Error WriteData(const base::Context& ctx, const Batch& records) override;

  const StdOutConf* Conf() const { return conf.get(); }

 private:
  std::shared_ptr<StdOutConf> conf;
};

// The JSON line of one record written at the time now (already in UTC).
std::string stdOutJSONLine(const AnalyticsRecord& record, const std::string& fieldName,
                           const base::Time& now);

std::string transformHTTPPayload(std::string_view raw);
std::string removeWhitespaces(std::string_view text);

}  // namespace norq::analytics::ulvos::exporters
