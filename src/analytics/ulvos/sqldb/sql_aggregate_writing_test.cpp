/*
 * Runs the classic, graph and MCP aggregate writers through the same two failures on a PostgreSQL
 * schema and checks where their errors and log lines differ. Each table entry supplies a writer
 * factory, a function that marks the record, and the expected outcomes. A first write mixes a good
 * day with one that cannot be stored; a second hits a constraint added to the table the first one
 * created, so the order matters.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "analytics/ulvos/sqldb/sql_aggregate_ulvo.h"
#include "analytics/ulvos/sqldb/sql_graph_ulvo.h"
#include "analytics/ulvos/sqldb/sql_mcp_ulvo.h"
#include "analytics/ulvos/sqldb/testing_sql_test.h"
#include "analytics/ulvos/testing_log_capture.h"

namespace norq::analytics::ulvos::sqldb {
namespace {

using reflect::Dynamic;

struct AggregateWriterCase {
  const char* name;
  const char* table;
  std::function<std::unique_ptr<Ulvo>(const SQLAggregateUlvoConf&)> make;
  // Marks a record as one the writer rolls up.
  std::function<void(AnalyticsRecord*)> mark;
  // Compared with the whole error message, so a change of wording in a writer fails the test.
  const char* failedDayError;
  bool warnsOfFailedDay;
  // Whether a failed upsert also logs "error writing record" besides the line that names the
  // table.
  bool perAPI;
};

template <class Writer>
std::unique_ptr<Ulvo> InitAggregateWriter(const SQLAggregateUlvoConf& conf) {
  auto w = std::make_unique<Writer>();
  // EXPECT rather than ASSERT, because a fatal gtest assertion can only be used in a function
  // returning void.
  EXPECT_FALSE(w->Init(Dynamic::Of(conf)));
  return w;
}

// What the writers of the family say apart: the error of a day that makes
// no table name (the year 10000 has five digits), after the days before it
// were written, and the lines of a failed upsert.
TEST(AggregateWritingPgTest, FailuresOfEachWriter) {
  if (testing::SkipWithout("NORQ_TEST_PG_DSN")) GTEST_SKIP();
  testing::PgSchema schema;
  ASSERT_TRUE(schema.ok());
  SQLAggregateUlvoConf conf;
  conf.SQLConf.Type = "postgres";
  conf.SQLConf.ConnectionString = schema.DSN();
  conf.SQLConf.TableSharding = true;
  const AggregateWriterCase cases[] = {
      {"classic", "vorl_aggregated", InitAggregateWriter<SQLAggregateUlvo>, [](AnalyticsRecord*) {},
       "invalid table name vorl_aggregated_100000111", false, false},
      {"graph", "vorl_graph_aggregated", InitAggregateWriter<GraphSQLAggregateUlvo>,
       [](AnalyticsRecord* r) { r->GraphQLStats.IsGraphQL = true; },
       "invalid table name vorl_graph_aggregated_100000111", false, true},
      {"mcp", "vorl_mcp_aggregated", InitAggregateWriter<MCPSQLAggregateUlvo>,
       [](AnalyticsRecord* r) { r->MCPStats.IsMCP = true; }, "invalid table name for day 100000111",
       true, true},
  };
  for (const AggregateWriterCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string table = std::string(c.table) + "_20240102";
    AnalyticsRecord record = testing::Record("o1", "a1", "2024-01-02T10:00:00Z");
    c.mark(&record);
    // Copied after mark has run, so both records count for the writer under test.
    AnalyticsRecord late = record;  // 11 January 10000
    late.TimeStamp = base::Time::Unix(253402300800 + 10 * 86400, 0).UTC();
    std::unique_ptr<Ulvo> w = c.make(conf);
    {
      testing::LogCapture logs;
      base::Error err = w->WriteData(base::Context(), {Dynamic::Of(record), Dynamic::Of(late)});
      ASSERT_TRUE(err);
      EXPECT_EQ(err.Message(), c.failedDayError);
      EXPECT_EQ(logs.Has("error creating sharded table"), c.warnsOfFailedDay) << logs.Text();
    }
    // One hit in the total row shows that the good day was stored although WriteData returned an
    // error.
    EXPECT_EQ(schema.SQL("SELECT counter_hits FROM " + table + " WHERE dimension_value = 'total'"),
              "1");

    // NOT VALID skips the rows already stored, which CHECK (false) would otherwise reject, while
    // new writes are still refused.
    ASSERT_EQ(schema.SQL("ALTER TABLE " + table + " ADD CONSTRAINT refuse CHECK (false) NOT VALID"),
              "");
    testing::LogCapture logs;
    EXPECT_TRUE(w->WriteData(base::Context(), {Dynamic::Of(record)}));
    EXPECT_TRUE(logs.Has("error writing aggregated records into " + table + ":")) << logs.Text();
    EXPECT_EQ(logs.Has("error writing record"), c.perAPI) << logs.Text();
  }
}

}  // namespace
}  // namespace norq::analytics::ulvos::sqldb
