// StatsdUlvo (registry key "statsd"): for every record and configured
// timing field, one StatsD timing value in milliseconds, named by the
// field and a dotted list of the record's values for the configured tags.
//
// Init waits until the daemon's address can be used, trying every 5 s;
// WriteData tries the same way only until its context ends, and then
// fails with the records unsent: a batch must not hold its task for ever
// on an address that cannot be resolved or dialled.
//
// Thread-safety: Init once; WriteData may run from several tasks at once,
// each call with a client of its own, only reading the settings.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "analytics/ulvos/exporters/statsd_client.h"
#include "analytics/ulvos/ulvo.h"
#include "reflect/describe.h"
#include "reflect/slice.h"

namespace norq::analytics {
struct AnalyticsRecord;
}

namespace norq::analytics::ulvos::exporters {

inline constexpr const char statsdDefaultENV[] = "VORL_ZQV_ULVOS_STATSD_META";
inline constexpr const char statsdPrefix[] = "statsd-ulvo";

struct StatsdConf {
  std::string EnvPrefix;
  std::string Address;
  reflect::Slice<std::string> Fields;
  reflect::Slice<std::string> Tags;
  bool SeparatedMethod = false;
};
NORQ_RECORD(StatsdConf, "ulvos",
            (EnvPrefix, R"(json:"meta_env_prefix" mapstructure:"meta_env_prefix")"),
            (Address, R"(json:"address" mapstructure:"address")"),
            (Fields, R"(json:"fields" mapstructure:"fields")"),
            (Tags, R"(json:"tags" mapstructure:"tags")"),
            (SeparatedMethod, R"(json:"separated_method" mapstructure:"separated_method")"));

// A value of the record mapping: a text or a 64-bit integer.
using StatsdValue = std::variant<std::string, int64_t>;
using StatsdMapping = std::map<std::string, StatsdValue>;

class StatsdUlvo final : public CommonUlvoConfig {
 public:
  std::string GetName() const override { return "Statsd Ulvo"; }
  std::string GetEnvPrefix() const override;
  base::Error Init(const reflect::Dynamic& conf) override;
  std::unique_ptr<Ulvo> New() const override { return std::make_unique<StatsdUlvo>(); }
  base::Error WriteData(const base::Context& ctx, const Batch& records) override;

  const StatsdConf* Conf() const { return dbConf.get(); }
  StatsdMapping getMappings(const AnalyticsRecord& r) const;

 private:
  // Opens a client, trying every 5 s until ctx ends (its error then).
  base::Error connect(const base::Context& ctx, std::unique_ptr<StatsdClient>* out) const;
  void sendTimingMetric(StatsdClient& client, const std::string& field, const std::string& tags,
                        int64_t value) const;

  std::shared_ptr<StatsdConf> dbConf;
};

// The tag text: each tag's mapping value as JSON, lowered, joined with
// "."; double quotes and spaces removed, and ":", "|" and line breaks too,
// since they would split the StatsD line.
std::string statsdTagText(const StatsdMapping& mapping, const reflect::Slice<std::string>& tags);

}  // namespace norq::analytics::ulvos::exporters
