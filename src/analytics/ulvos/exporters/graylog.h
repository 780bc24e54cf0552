// GraylogUlvo (registry key "graylog"): every record as one GELF message
// to a Graylog input over UDP; the message text is a JSON object of the
// record fields that the settings' tags list.
//
// A record whose raw request or response is not valid base64 is logged
// and skipped, and the batch goes on (a warning counts the skipped ones);
// failed sends are returned as an error at the end of the batch.
//
// Thread-safety: Init once; WriteData may run from several tasks at once.
#pragma once

#include <memory>
#include <string>

#include "analytics/ulvos/exporters/gelf_writer.h"
#include "analytics/ulvos/ulvo.h"
#include "reflect/describe.h"
#include "reflect/slice.h"

namespace norq::analytics {
struct AnalyticsRecord;
}

namespace norq::analytics::ulvos::exporters {

inline constexpr const char kGraylogUlvoDefaultEnv[] = "VORL_ZQV_ULVOS_GRAYLOG_META";

struct GraylogConf {
  std::string EnvPrefix;
  std::string GraylogHost;
  reflect::GoInt GraylogPort = 0;
  reflect::Slice<std::string> Tags;
};
NORQ_RECORD(GraylogConf, "ulvos",
            (EnvPrefix, R"(json:"meta_env_prefix" mapstructure:"meta_env_prefix")"),
            (GraylogHost, R"(json:"host" mapstructure:"host")"),
            (GraylogPort, R"(json:"port" mapstructure:"port")"),
            (Tags, R"(json:"tags" mapstructure:"tags")"));

class GraylogUlvo final : public CommonUlvoConfig {
 public:
  std::string GetName() const override { return "Graylog Ulvo"; }
  std::string GetEnvPrefix() const override;
  base::Error Init(const reflect::Dynamic& conf) override;
  std::unique_ptr<Ulvo> New() const override { return std::make_unique<GraylogUlvo>(); }
  base::Error WriteData(const base::Context& ctx, const Batch& records) override;

  const GraylogConf* Conf() const { return conf_.get(); }

 private:
  std::unique_ptr<GELFWriter> client_;
  std::shared_ptr<GraylogConf> conf_;
};

// The GELF JSON text of one record; fails when a raw body is not base64.
base::Error graylogMessage(const AnalyticsRecord& r, const reflect::Slice<std::string>& tags,
                           std::string* out);

}  // namespace norq::analytics::ulvos::exporters
