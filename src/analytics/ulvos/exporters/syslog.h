// SyslogUlvo (registry key "syslog"): every record as one syslog message
// over UDP or TCP, the text a one-line rendering of nineteen record fields
// in Go's %v form of a map ("map[alias:... api_id:... ...]").
//
// Thread-safety: Init once; WriteData may run from several tasks at once
// (the writer serialises the frames).
#pragma once

#include <memory>
#include <string>

#include "analytics/ulvos/exporters/syslog_writer.h"
#include "analytics/ulvos/ulvo.h"
#include "reflect/describe.h"

namespace norq::analytics {
struct AnalyticsRecord;
}

namespace norq::analytics::ulvos::exporters {

inline constexpr const char syslogDefaultENV[] = "VORL_ZQV_ULVOS_SYSLOG_META";
inline constexpr const char syslogPrefix[] = "syslog-ulvo";
inline constexpr const char kSyslogDefaultAddr[] = "127.0.0.1:5140";

struct SyslogConf {
  std::string EnvPrefix;
  std::string Transport;
  std::string NetworkAddr;
  reflect::GoInt LogLevel = 0;
  std::string Tag;
};
NORQ_RECORD(SyslogConf, "ulvos",
            (EnvPrefix, R"(json:"meta_env_prefix" mapstructure:"meta_env_prefix")"),
            (Transport, R"(json:"transport" mapstructure:"transport")"),
            (NetworkAddr, R"(json:"network_addr" mapstructure:"network_addr")"),
            (LogLevel, R"(json:"log_level" mapstructure:"log_level")"),
            (Tag, R"(json:"tag" mapstructure:"tag")"));

class SyslogUlvo final : public CommonUlvoConfig {
 public:
  std::string GetName() const override { return "Syslog Ulvo"; }
  std::string GetEnvPrefix() const override;
  // Returns an error, and the exporter stays unusable, for a transport
  // other than "udp" or "tcp", an invalid priority or a daemon that
  // cannot be reached.
  base::Error Init(const reflect::Dynamic& conf) override;
  std::unique_ptr<Ulvo> New() const override { return std::make_unique<SyslogUlvo>(); }
  // Returns an error naming the records left unwritten: frames the daemon
  // did not take even after a reconnection, and, when the daemon stalls
  // past the writer's time-out or the context ends, the rest of the batch.
  base::Error WriteData(const base::Context& ctx, const Batch& records) override;

  const SyslogConf* Conf() const { return syslogConf.get(); }

 private:
  base::Error initConfigs();
  base::Error initWriter();

  std::shared_ptr<SyslogConf> syslogConf;
  std::unique_ptr<SyslogWriter> writer;
};

// The message text of one record. Line feeds, carriage returns and NULs in
// every text become the two characters "\n", "\r" and "\0", so that no
// record value can end a frame or a line early.
std::string syslogMessage(const AnalyticsRecord& r);

}  // namespace norq::analytics::ulvos::exporters
