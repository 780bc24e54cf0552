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
      case Merge::kMin:
        out[col] = {"0.5 * ((" + a + " + " + b + ") - ABS(" + a + " - " + b + ")) ", {}};
        break;
      case Merge::kAverage:
        out[col] = {"(" + tableName + "." + c.total + "  +" + tempTable + "." + c.total +
                        ")/CAST( " + tableName + ".counter_hits + " + tempTable +
                        ".counter_hits AS REAL)",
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
