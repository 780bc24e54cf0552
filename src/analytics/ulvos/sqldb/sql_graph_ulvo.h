// GraphSQLUlvo: the GraphQL records of each batch, one GraphRecord row
// each, in "vorl_analytics_graph" (or the table-name setting; one table a
// day with table sharding); and GraphSQLAggregateUlvo: their per-API
// aggregates upserted into "vorl_graph_aggregated" (day tables likewise).
//
// Aggregate rows are keyed by organisation and API id together, so two
// organisations whose APIs share an id never merge.
//
// Thread-safety: Init runs once, before the writer is shared; WriteData and
// DoAggregatedWriting may then run from several tasks at once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "analytics/graph_aggregate.h"
#include "analytics/graph_record.h"
#include "analytics/ulvos/sqldb/sql_aggregate_ulvo_base.h"
#include "analytics/ulvos/sqldb/sql_bulk.h"
#include "analytics/ulvos/sqldb/sql_conf.h"
#include "analytics/ulvos/ulvo.h"

namespace norq::velmar {
class DB;
}  // namespace norq::velmar

namespace norq::analytics::ulvos::sqldb {

inline constexpr const char GraphSQLPrefix[] = "GraphSQL-Ulvo";
inline constexpr const char GraphSQLDefaultENV[] = "VORL_ZQV_ULVOS_GRAPH_SQL_META";
inline constexpr const char SQLGraphAggregateDefaultENV[] = "VORL_ZQV_ULVOS_SQLGRAPHAGGREGATE_META";
inline constexpr const char kGraphSQLDefaultTable[] = "vorl_analytics_graph";
inline constexpr const char kGraphSQLAggregateTable[] = "vorl_graph_aggregated";

struct GraphSQLConf {
  std::string TableName;
  sqldb::SQLConf SQLConf;
};
NORQ_RECORD(GraphSQLConf, "ulvos", (TableName, R"(json:"table_name" mapstructure:"table_name")"),
            (SQLConf, R"(mapstructure:",squash")", Embedded));
NORQ_RECORD_EXTERN(GraphSQLConf)

class GraphSQLUlvo : public CommonUlvoConfig {
 public:
  std::unique_ptr<Ulvo> New() const override { return std::make_unique<GraphSQLUlvo>(); }
  std::string GetName() const override { return "Graph SQL Ulvo"; }
  std::string GetEnvPrefix() const override;
  base::Error Init(const reflect::Dynamic& conf) override;
  // Insert failures are returned (joined), after the other slices were
  // tried.
  base::Error WriteData(const base::Context& ctx, const Batch& records) override;

  // The GraphQL records of a batch as rows, in order.
  static std::vector<GraphRecord> getGraphRecords(const Batch& records);

  const GraphSQLConf* Conf() const { return conf_.get(); }
  const std::string& TableNameInUse() const { return tableName_; }

 private:
  std::shared_ptr<velmar::DB> db_;
  BulkInserter bulk_;
  std::shared_ptr<GraphSQLConf> conf_;
  std::string tableName_;
};

class GraphSQLAggregateUlvo : public SQLAggregateUlvoBase {
 public:
  std::unique_ptr<Ulvo> New() const override { return std::make_unique<GraphSQLAggregateUlvo>(); }
  std::string GetName() const override { return "Sql Graph Aggregate Ulvo"; }
  base::Error Init(const reflect::Dynamic& conf) override;
  base::Error WriteData(const base::Context& ctx, const Batch& records) override;
  base::Error DoAggregatedWriting(const base::Context& ctx, const std::string& table,
                                  const std::string& orgID, const std::string& apiID,
                                  GraphRecordAggregate* ag);
};

}  // namespace norq::analytics::ulvos::sqldb
