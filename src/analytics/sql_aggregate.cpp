#include "analytics/sql_aggregate.h"

namespace norq::analytics {

NORQ_RECORD_INSTANCE(SQLAnalyticsRecordAggregate)
NORQ_RECORD_INSTANCE(GraphSQLAnalyticsRecordAggregate)
NORQ_RECORD_INSTANCE(MCPSQLAnalyticsRecordAggregate)

namespace {

enum class Merge { kNone, kSum, kMax, kMin, kAverage, kNewest };

struct CounterColumn {
  const char* key;
  Merge merge;
  const char* total;  // the summed column an average divides
};

// How each counter column merges, by the field's JSON key; a field not
// listed (identifiers, the error map and list) gets no assignment.
const CounterColumn kCounterColumns[] = {
    {"hits", Merge::kSum, nullptr},
    {"success", Merge::kSum, nullptr},
    {"error", Merge::kSum, nullptr},
    {"request_time", Merge::kAverage, "counter_total_request_time"},
    {"total_request_time", Merge::kSum, nullptr},
    {"last_time", Merge::kNewest, nullptr},
    {"open_connections", Merge::kSum, nullptr},
    {"closed_connections", Merge::kSum, nullptr},
    {"bytes_in", Merge::kSum, nullptr},
    {"bytes_out", Merge::kSum, nullptr},
    {"max_upstream_latency", Merge::kMax, nullptr},
    {"min_upstream_latency", Merge::kMin, nullptr},
    {"total_upstream_latency", Merge::kSum, nullptr},
    {"upstream_latency", Merge::kAverage, "counter_total_upstream_latency"},
    {"max_latency", Merge::kMax, nullptr},
    {"min_latency", Merge::kMin, nullptr},
    {"total_latency", Merge::kSum, nullptr},
    {"latency", Merge::kAverage, "counter_total_latency"},
};

}  // namespace

std::map<std::string, Expr> OnConflictAssignments(const std::string& tableName,
                                                  const std::string& tempTable) {
  std::map<std::string, Expr> out;
  for (const reflect::Field& f : reflect::TypeOf<Code>().Fields()) {
    std::string col = "code_" + f.tag.Get("json");
    out[col] = {tableName + "." + col + " + " + tempTable + "." + col, {}};
  }
  for (const reflect::Field& f : reflect::TypeOf<Counter>().Fields()) {
    const std::string key = f.tag.Get("json");
    CounterColumn c{"", Merge::kNone, nullptr};
    for (const CounterColumn& known : kCounterColumns) {
      if (key == known.key) c = known;
    }
    std::string col = "counter_" + key;
    std::string a = tableName + "." + col;
    std::string b = tempTable + "." + col;
    switch (c.merge) {
      case Merge::kNone:
        break;
      case Merge::kSum:
        out[col] = {a + " + " + b, {}};
        break;
      case Merge::kMax:
        out[col] = {"0.5 * ((" + a + " + " + b + ") + ABS(" + a + " - " + b + "))", {}};
        break;
      case Merge::kMin: {
        // A row whose hits all failed carries no minimum (0 stands in), as
        // the MongoDB update leaves $min out for it: the other side's
        // minimum is kept.
        std::string min = "0.5 * ((" + a + " + " + b + ") - ABS(" + a + " - " + b + ")) ";
        out[col] = {"CASE WHEN " + tempTable + ".counter_hits = " + tempTable +
                        ".counter_error THEN " + a + " WHEN " + tableName + ".counter_hits = " +
                        tableName + ".counter_error THEN " + b + " ELSE " + min + "END",
                    {}};
        break;
      }
      case Merge::kAverage:
        // Network-only and uptime rows have no hits: the division is
        // guarded, and the stored average stays when both sides have none
        // (an unguarded division fails the whole batch). "1.0 *" makes the
        // division a fractional one in PostgreSQL and MySQL alike, which
        // CAST AS REAL does not (MariaDB refuses it, PostgreSQL rounds to
        // single precision).
        out[col] = {"COALESCE((" + tableName + "." + c.total + "  +" + tempTable + "." + c.total +
                        ")/NULLIF(1.0 * (" + tableName + ".counter_hits + " + tempTable +
                        ".counter_hits), 0), " + a + ")",
                    {}};
        break;
      case Merge::kNewest:
        out[col] = {b, {}};
        break;
    }
  }
  return out;
}

}  // namespace norq::analytics
