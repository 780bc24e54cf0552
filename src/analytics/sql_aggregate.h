// The SQL rows of aggregates: one row per dimension value, with the
// counter and the status codes flattened into "counter_" and "code_"
// columns, and the conflict expressions that merge a proposed row into the
// stored one (OnConflictAssignments).
//
// Column names follow the SQL writers' ORM options: a field's column is
// its JSON key, an embedded part's columns its JSON key, "_" and the
// field's JSON key.
//
// Thread-safety: plain values and pure functions.
#pragma once

#include <map>
#include <string>

#include "analytics/code.h"
#include "analytics/counter.h"
#include "analytics/sql_expr.h"
#include "reflect/describe.h"

namespace norq::analytics {

// The aggregate tables the control plane reads (day tables add a date).
inline constexpr const char kAggregatedTable[] = "vorl_aggregated";
inline constexpr const char kMCPAggregatedTable[] = "vorl_mcp_aggregated";

struct SQLAnalyticsRecordAggregate {
  std::string ID;
  analytics::Counter Counter;
  int64_t TimeStamp = 0;
  std::string OrgID;
  std::string Dimension;
  std::string DimensionValue;
  analytics::Code Code;

  std::string TableName() const { return kAggregatedTable; }
};
NORQ_RECORD(SQLAnalyticsRecordAggregate, "analytics", (ID, R"(velmar:"primaryKey")"),
            (Counter, R"(json:"counter" velmar:"embedded;embeddedPrefix:counter_")"),
            (TimeStamp, R"(json:"timestamp")"), (OrgID, R"(json:"org_id")"),
            (Dimension, R"(json:"dimension")"), (DimensionValue, R"(json:"dimension_value")"),
            (Code, R"(json:"code" velmar:"embedded;embeddedPrefix:code_")"));
NORQ_RECORD_EXTERN(SQLAnalyticsRecordAggregate)

// The GraphQL row; its writer names the table.
struct GraphSQLAnalyticsRecordAggregate {
  std::string ID;
  std::string OrgID;
  std::string Dimension;
  std::string DimensionValue;
  std::string APIID;
  analytics::Counter Counter;
  analytics::Code Code;
  int64_t TimeStamp = 0;
};
NORQ_RECORD(GraphSQLAnalyticsRecordAggregate, "analytics", (ID, R"(velmar:"primaryKey")"),
            (OrgID, R"(json:"org_id")"), (Dimension, R"(json:"dimension")"),
            (DimensionValue, R"(json:"dimension_value")"), (APIID, R"(json:"api_id")"),
            (Counter, R"(json:"counter" velmar:"embedded;embeddedPrefix:counter_")"),
            (Code, R"(json:"code" velmar:"embedded;embeddedPrefix:code_")"),
            (TimeStamp, R"(json:"timestamp")"));
NORQ_RECORD_EXTERN(GraphSQLAnalyticsRecordAggregate)

struct MCPSQLAnalyticsRecordAggregate {
  std::string ID;
  std::string OrgID;
  std::string Dimension;
  std::string DimensionValue;
  std::string APIID;
  analytics::Counter Counter;
  analytics::Code Code;
  int64_t TimeStamp = 0;

  std::string TableName() const { return kMCPAggregatedTable; }
};
NORQ_RECORD(MCPSQLAnalyticsRecordAggregate, "analytics", (ID, R"(velmar:"primaryKey")"),
            (OrgID, R"(json:"org_id")"), (Dimension, R"(json:"dimension")"),
            (DimensionValue, R"(json:"dimension_value")"), (APIID, R"(json:"api_id")"),
            (Counter, R"(json:"counter" velmar:"embedded;embeddedPrefix:counter_")"),
            (Code, R"(json:"code" velmar:"embedded;embeddedPrefix:code_")"),
            (TimeStamp, R"(json:"timestamp")"));
NORQ_RECORD_EXTERN(MCPSQLAnalyticsRecordAggregate)

// Column name to the expression that merges the proposed row (tempTable,
// "excluded" in an upsert) into the stored one (tableName): counts summed,
// maxima and minima kept, averages recomputed from the summed totals and
// hits, the last time taken from the proposed row.
std::map<std::string, Expr> OnConflictAssignments(const std::string& tableName,
                                                  const std::string& tempTable);

}  // namespace norq::analytics
