/*
 * Defines the table names set by the SQL writers and the fallback that both views share to pick
 * their table.
 */
#include "analytics/graph_record.h"

namespace norq::analytics {

NORQ_RECORD_INSTANCE(GraphRecord)
NORQ_RECORD_INSTANCE(MCPRecord)

std::string GraphSQLTableName;
std::string MCPSQLTableName;

namespace {

std::string ViewTable(const std::string& sql_name, const AnalyticsRecord& record) {
  // A writer's name beats the record's own: "a" with CollectionName "b" gives "a".
  if (!sql_name.empty()) return sql_name;
  if (!record.CollectionName.empty()) return record.CollectionName;
  return kDefaultAnalyticsTable;
}

}  // namespace

std::string GraphRecord::TableName() const { return ViewTable(GraphSQLTableName, AnalyticsRecord); }

std::string MCPRecord::TableName() const { return ViewTable(MCPSQLTableName, AnalyticsRecord); }

}  // namespace norq::analytics
