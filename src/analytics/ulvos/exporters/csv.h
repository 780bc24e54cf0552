// CSVUlvo (registry key "csv"): appends every batch to the CSV file of the
// current local hour ("2024-March-5-14.csv") in CSVDir, a header line of
// the 42 column names first in a file this exporter creates.
//
// The files hold API keys and raw payloads: the directory is made 0700 and
// the files 0600. A new file gets its header before any other writer can
// see it: the header goes into a temporary file that is then linked under
// the hour's name, which fails when another writer got there first; the
// lines of a batch are then appended to that writer's file instead. Lines
// are written whole, so concurrent writers never split each other's lines.
//
// Thread-safety: Init once; WriteData may run from several tasks at once
// (each call opens, writes and closes its own descriptor).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analytics/ulvos/ulvo.h"
#include "base/time.h"
#include "reflect/describe.h"

namespace norq::analytics::ulvos::exporters {

inline constexpr const char kCSVUlvoDefaultEnv[] = "VORL_ZQV_ULVOS_CSV_META";

struct CSVConf {
  std::string EnvPrefix;
  std::string CSVDir;
};
NORQ_RECORD(CSVConf, "ulvos",
            (EnvPrefix, R"(json:"meta_env_prefix" mapstructure:"meta_env_prefix")"),
            (CSVDir, R"(json:"csv_dir" mapstructure:"csv_dir")"));

class CSVUlvo final : public CommonUlvoConfig {
 public:
  std::string GetName() const override { return "CSV Ulvo"; }
  std::string GetEnvPrefix() const override;
  base::Error Init(const reflect::Dynamic& conf) override;
  std::unique_ptr<Ulvo> New() const override { return std::make_unique<CSVUlvo>(); }
  base::Error WriteData(const base::Context& ctx, const Batch& records) override;

  const CSVConf* Conf() const { return ulvoConf.get(); }

 private:
  std::shared_ptr<CSVConf> ulvoConf;
};

// The local clock WriteData reads once per batch; tests move it.
extern std::function<base::Time()> csvClock;

// "%d-%s-%d-%d.csv" of the time's year, English month, day and hour.
std::string csvFileName(const base::Time& t);

// One CSV line (comma, line feed) with the standard quoting.
void appendCSVLine(std::string* out, const std::vector<std::string>& fields);

}  // namespace norq::analytics::ulvos::exporters
