// SQLUlvo: the raw analytics records in one SQL table ("vorl_analytics"),
// or one table a day with table sharding (the day of each record's time
// stamp in its own zone), six indexes made on each day table it creates;
// and, with IsUptime, the uptime reports rolled up into
// "vorl_uptime_analytics" (day tables likewise).
//
// A day table is created with CREATE TABLE IF NOT EXISTS semantics: when
// two batches race to create it, the loser finds it made and goes on. Its
// indexes likewise: each is looked up first, and where the server has no
// CREATE INDEX ... IF NOT EXISTS (MySQL) a concurrent creator's index
// counts as made. An index that could not be made is tried again on a
// later write.
//
// Thread-safety: Init runs once, before the writer is shared; WriteData and
// WriteUptimeData may then run from several tasks at once. Each run of a
// call addresses its day table through a session of its own.
#pragma once

#include <memory>
#include <string>

#include "analytics/ulvos/sqldb/sql_bulk.h"
#include "analytics/ulvos/sqldb/sql_conf.h"
#include "analytics/ulvos/sqldb/sql_index_retries.h"
#include "analytics/ulvos/ulvo.h"

namespace norq::velmar {
class DB;
}  // namespace norq::velmar

namespace norq::analytics::ulvos::sqldb {

inline constexpr const char SQLPrefix[] = "SQL-ulvo";
inline constexpr const char SQLDefaultENV[] = "VORL_ZQV_ULVOS_SQL_META";

class SQLUlvo : public CommonUlvoConfig {
 public:
  SQLUlvo() = default;
  explicit SQLUlvo(bool isUptime) : IsUptime(isUptime) {}

  std::unique_ptr<Ulvo> New() const override { return std::make_unique<SQLUlvo>(); }
  std::string GetName() const override { return "SQL Ulvo"; }
  std::string GetEnvPrefix() const override;
  void SetDecodingRequest(bool decode) override;
  void SetDecodingResponse(bool decode) override;
  base::Error Init(const reflect::Dynamic& conf) override;
  // Insert failures are returned (joined), after the other slices were
  // tried.
  base::Error WriteData(const base::Context& ctx, const Batch& records) override;
  // Each element a text holding one MessagePack-encoded UptimeReportData.
  void WriteUptimeData(const Batch& records);

  // The decoded settings; null before Init.
  const SQLConf* Conf() const { return conf_.get(); }

  bool IsUptime = false;

 private:
  base::Error ensureTable(const std::shared_ptr<velmar::DB>& db, const std::string& table);
  base::Error ensureIndex(const std::shared_ptr<velmar::DB>& db, const std::string& table);
  base::Error createIndex(const std::shared_ptr<velmar::DB>& db, const std::string& baseName,
                          const std::string& table, const std::string& column);

  std::shared_ptr<SQLConf> conf_;
  std::shared_ptr<velmar::DB> db_;
  BulkInserter bulk_;
  // Day tables this writer created whose indexes are not all made yet.
  IndexRetries indexRetries_;
};

}  // namespace norq::analytics::ulvos::sqldb
