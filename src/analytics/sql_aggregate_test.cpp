/*
 * Checks how status-code counts are sorted into the fields of Code, the text of the update
 * expressions from OnConflictAssignments, and the table names. Expressions are compared as whole
 * strings, so a change of spacing alone fails here. In them vorl_aggregated is the stored row and
 * excluded the incoming one, as in PostgreSQL's ON CONFLICT clause.
 */
#include "analytics/sql_aggregate.h"

#include <gtest/gtest.h>

#include "analytics/code.h"

namespace norq::analytics {
namespace {

TEST(CodeTest, ProcessStatusCodes) {
  Code c;
  c.ProcessStatusCodes({{"404", 3},
                        {"418", 2},
                        {"451", 1},
                        {"200", 5},
                        {"600", 9},
                        {"", 4},
                        {"505", 1},
                        {"100", 2}});
  EXPECT_EQ(c.Code404, 3);
  // 404 has its own field and is left out of Code4x: 418 and 451 give 2 + 1 = 3.
  EXPECT_EQ(c.Code4x, 3);
  EXPECT_EQ(c.Code200, 5);
  EXPECT_EQ(c.Code5x, 1);
  EXPECT_EQ(c.Code1x, 2);
  Code zero;
  // Codes outside 1xx to 5xx, and the empty code, must add to none of the class totals.
  zero.ProcessStatusCodes({{"600", 1}, {"", 1}});
  EXPECT_EQ(zero.Code1x + zero.Code2x + zero.Code3x + zero.Code4x + zero.Code5x, 0);
}

TEST(OnConflictAssignmentsTest, Expressions) {
  auto m = OnConflictAssignments("vorl_aggregated", "excluded");
  EXPECT_EQ(m.size(), 21u + 18u);
  // Half of the sum plus the distance is the larger value: for 3 and 7, 0.5 * (10 + 4) = 7.
  // Subtracting the distance, as the minimum below does, gives 3.
  EXPECT_EQ(m["counter_max_latency"].SQL,
            "0.5 * ((vorl_aggregated.counter_max_latency + excluded.counter_max_latency) + "
            "ABS(vorl_aggregated.counter_max_latency - excluded.counter_max_latency))");
  // A side whose hits equal its errors is passed over and the other side's minimum taken.
  EXPECT_EQ(m["counter_min_upstream_latency"].SQL,
            "CASE WHEN excluded.counter_hits = excluded.counter_error THEN "
            "vorl_aggregated.counter_min_upstream_latency WHEN vorl_aggregated.counter_hits = "
            "vorl_aggregated.counter_error THEN excluded.counter_min_upstream_latency ELSE "
            "0.5 * ((vorl_aggregated.counter_min_upstream_latency + "
            "excluded.counter_min_upstream_latency) - ABS(vorl_aggregated.counter_min_upstream_"
            "latency - excluded.counter_min_upstream_latency)) END");
  // With no hits on either side NULLIF yields NULL, and COALESCE then keeps the stored latency.
  EXPECT_EQ(m["counter_latency"].SQL,
            "COALESCE((vorl_aggregated.counter_total_latency  +excluded.counter_total_latency)/"
            "NULLIF(1.0 * (vorl_aggregated.counter_hits + excluded.counter_hits), 0), "
            "vorl_aggregated.counter_latency)");
  EXPECT_EQ(m["code_4x"].SQL, "vorl_aggregated.code_4x + excluded.code_4x");
  EXPECT_EQ(m["counter_bytes_in"].SQL,
            "vorl_aggregated.counter_bytes_in + excluded.counter_bytes_in");
  EXPECT_EQ(m["counter_last_time"].SQL, "excluded.counter_last_time");
  for (const char* none : {"counter_identifier", "counter_human_identifier", "counter_error_map",
                           "counter_error_list", "id", "dimension", "timestamp"}) {
    EXPECT_FALSE(m.contains(none)) << none;
  }
  for (const auto& [col, e] : m) EXPECT_TRUE(e.Vars.empty()) << col;
}

TEST(SQLAggregateRowsTest, TableNames) {
  EXPECT_EQ(SQLAnalyticsRecordAggregate().TableName(), "vorl_aggregated");
  EXPECT_EQ(MCPSQLAnalyticsRecordAggregate().TableName(), "vorl_mcp_aggregated");
}

}  // namespace
}  // namespace norq::analytics
