// MCPSQLUlvo: the MCP records of each batch, one MCPRecord row each, in
// "vorl_analytics_mcp" (or the table-name setting; one table a day with
// table sharding); and MCPSQLAggregateUlvo: their per-API aggregates
// upserted into "vorl_mcp_aggregated" (day tables likewise, without index).
//
// Aggregate rows are keyed by organisation and API id together, so two
// organisations whose APIs share an id never merge.
//
// Thread-safety: Init runs once, before the writer is shared; WriteData and
// DoAggregatedWriting may then run from several tasks at once.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "analytics/graph_record.h"
#include "analytics/mcp_aggregate.h"
#include "analytics/ulvos/sqldb/sql_aggregate_index.h"
#include "analytics/ulvos/sqldb/sql_aggregate_ulvo_base.h"
#include "analytics/ulvos/sqldb/sql_bulk.h"
#include "analytics/ulvos/sqldb/sql_conf.h"
#include "analytics/ulvos/ulvo.h"

namespace norq::velmar {
class DB;
}  // namespace norq::velmar

namespace norq::analytics::ulvos::sqldb {

inline constexpr const char MCPSQLPrefix[] = "MCPSQL-Ulvo";
inline constexpr const char MCPSQLDefaultENV[] = "VORL_ZQV_ULVOS_MCP_SQL_META";
inline constexpr const char SQLMCPAggregateDefaultENV[] = "VORL_ZQV_ULVOS_SQLMCPAGGREGATE_META";
inline constexpr const char kMCPSQLDefaultTable[] = "vorl_analytics_mcp";

struct MCPSQLConf {
  std::string TableName;
  sqldb::SQLConf SQLConf;
};
NORQ_RECORD(MCPSQLConf, "ulvos", (TableName, R"(json:"table_name" mapstructure:"table_name")"),
            (SQLConf, R"(mapstructure:",squash")", Embedded));
NORQ_RECORD_EXTERN(MCPSQLConf)

class MCPSQLUlvo : public CommonUlvoConfig {
 public:
  std::unique_ptr<Ulvo> New() const override { return std::make_unique<MCPSQLUlvo>(); }
  std::string GetName() const override { return "MCP SQL Ulvo"; }
  std::string GetEnvPrefix() const override;
  base::Error Init(const reflect::Dynamic& conf) override;
  // Insert failures are returned (joined), after the other slices were
  // tried.
  base::Error WriteData(const base::Context& ctx, const Batch& records) override;

  const MCPSQLConf* Conf() const { return conf_.get(); }
  const std::string& TableNameInUse() const { return tableName_; }

 private:
  void ensureMCPShardedTable(const std::string& table);

  std::shared_ptr<velmar::DB> db_;
  BulkInserter bulk_;
  std::shared_ptr<MCPSQLConf> conf_;
  std::string tableName_;
};

class MCPSQLAggregateUlvo : public SQLAggregateUlvoBase {
 public:
  std::unique_ptr<Ulvo> New() const override { return std::make_unique<MCPSQLAggregateUlvo>(); }
  std::string GetName() const override { return "SQL MCP Aggregate Ulvo"; }
  base::Error Init(const reflect::Dynamic& conf) override;
  base::Error WriteData(const base::Context& ctx, const Batch& records) override;
  base::Error DoAggregatedWriting(const base::Context& ctx, const std::string& table,
                                  const std::string& orgID, const std::string& apiID,
                                  MCPRecordAggregate* ag);

  bool WaitBackgroundIndex(std::chrono::milliseconds timeout) {
    return indexer_.WaitBackgroundIndex(timeout);
  }

 private:
  std::string ensureMCPAggregateShardedTable(const std::string& day);

  AggregateIndexer indexer_;
};

}  // namespace norq::analytics::ulvos::sqldb
