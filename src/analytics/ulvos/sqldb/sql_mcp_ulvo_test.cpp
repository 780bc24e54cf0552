/*
 * Tests the raw and aggregate MCP writers against a PostgreSQL schema, with and without day
 * tables. Each test initialises a writer, writes small batches that mix MCP and other records, and
 * reads the tables back with SQL. Log capture confirms how many records a write counted. The tests
 * are skipped when NORQ_TEST_PG_DSN is missing.
 */
#include "analytics/ulvos/sqldb/sql_mcp_ulvo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "analytics/ulvos/sqldb/testing_sql_test.h"
#include "analytics/ulvos/testing_log_capture.h"

namespace norq::analytics::ulvos::sqldb {
namespace {

using reflect::Dynamic;
using testing::Record;

// Every record has the same method, primitive type and name, so records of one organisation and
// API add up in one row per dimension.
AnalyticsRecord MCP(const std::string& org, const std::string& api, const std::string& t) {
  AnalyticsRecord r = Record(org, api, t);
  r.MCPStats.IsMCP = true;
  r.MCPStats.JSONRPCMethod = "tools/call";
  r.MCPStats.PrimitiveType = "tool";
  r.MCPStats.PrimitiveName = "search";
  return r;
}

Batch MCPBatch(const std::vector<AnalyticsRecord>& records) {
  Batch b;
  for (const auto& r : records) b.push_back(Dynamic::Of(r));
  return b;
}

class MCPSQLPgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns before schema_ is set; gtest then does not run the test body, which would
    // dereference it.
    if (testing::SkipWithout("NORQ_TEST_PG_DSN")) GTEST_SKIP();
    schema_ = std::make_unique<testing::PgSchema>();
    ASSERT_TRUE(schema_->ok());
    sql_.Type = "postgres";
    sql_.ConnectionString = schema_->DSN();
  }
  std::unique_ptr<testing::PgSchema> schema_;
  SQLConf sql_;
};

TEST_F(MCPSQLPgTest, RawRowsAndDayTables) {
  MCPSQLConf conf;
  conf.SQLConf = sql_;
  conf.SQLConf.TableSharding = true;
  MCPSQLUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
  EXPECT_EQ(MCPSQLTableName, "vorl_analytics_mcp");
  testing::LogCapture logs;
  ASSERT_FALSE(w.WriteData(base::Context(), MCPBatch({Record("o", "a", "2024-01-02T10:00:00Z")})));
  EXPECT_TRUE(logs.Has("no MCP records"));
  // The record in the middle has no MCP data and must be left out. The other two are a second
  // apart across midnight UTC, so they belong in different day tables.
  ASSERT_FALSE(w.WriteData(base::Context(), MCPBatch({MCP("o", "a", "2024-01-02T23:59:59Z"),
                                                      Record("o", "a", "2024-01-02T23:59:59Z"),
                                                      MCP("o", "a", "2024-01-03T00:00:00Z")})));
  EXPECT_EQ(schema_->SQL("SELECT jsonrpc_method || ',' || analytics_orgid FROM "
                         "vorl_analytics_mcp_20240102"),
            "tools/call,o");
  EXPECT_EQ(schema_->SQL("SELECT count(*) FROM vorl_analytics_mcp_20240103"), "1");
  // NOT VALID spares the row already in the table, while later inserts are checked and refused.
  // The write below must therefore return an error.
  ASSERT_EQ(
      schema_->SQL(
          "ALTER TABLE vorl_analytics_mcp_20240103 ADD CONSTRAINT refuse CHECK (false) NOT VALID"),
      "");
  EXPECT_TRUE(w.WriteData(base::Context(), MCPBatch({MCP("o", "a", "2024-01-03T10:00:00Z")})));
}

TEST_F(MCPSQLPgTest, AggregatesKeyOnOrganisationAndAPI) {
  SQLAggregateUlvoConf conf;
  conf.SQLConf = sql_;
  MCPSQLAggregateUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
  // The index is built in the background after Init, so the test waits up to 30 seconds for it
  // before writing.
  ASSERT_TRUE(w.WaitBackgroundIndex(std::chrono::seconds(30)));
  auto batch =
      MCPBatch({MCP("o1", "a1", "2024-01-02T10:00:10Z"), MCP("o2", "a1", "2024-01-02T10:00:20Z"),
                Record("o1", "a1", "2024-01-02T10:00:30Z")});
  testing::LogCapture logs;
  ASSERT_FALSE(w.WriteData(base::Context(), batch));
  ASSERT_FALSE(w.WriteData(base::Context(), batch));
  // The batch holds three records, but the count covers just the two with MCP data.
  EXPECT_TRUE(logs.Has("Purged 2 records..."));
  // o1 and o2 share the API id a1 and must keep separate rows. Each has one MCP record per batch,
  // so two writes give 1 + 1 = 2.
  EXPECT_EQ(
      schema_->SQL("SELECT string_agg(org_id || '/' || api_id || '=' || counter_hits, ',' "
                   "ORDER BY org_id) FROM vorl_mcp_aggregated WHERE dimension_value = 'total'"),
      "o1/a1=2,o2/a1=2");
  EXPECT_EQ(schema_->SQL("SELECT counter_hits FROM vorl_mcp_aggregated WHERE dimension = "
                         "'methods' AND org_id = 'o1'"),
            "2");
  // Room on each page for the updates of later batches.
  EXPECT_EQ(schema_->StorageOptions("vorl_mcp_aggregated"), "fillfactor=50");
}

TEST_F(MCPSQLPgTest, DayTablesWithoutIndex) {
  SQLAggregateUlvoConf conf;
  conf.SQLConf = sql_;
  conf.SQLConf.TableSharding = true;
  MCPSQLAggregateUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
  testing::LogCapture logs;
  // A batch without MCP records still succeeds and logs a count of 0, unlike the raw writer, which
  // logs "no MCP records".
  ASSERT_FALSE(
      w.WriteData(base::Context(), MCPBatch({Record("o1", "a1", "2024-01-02T10:00:30Z")})));
  EXPECT_TRUE(logs.Has("Purged 0 records..."));
  ASSERT_FALSE(w.WriteData(base::Context(), MCPBatch({MCP("o1", "a1", "2024-01-02T10:00:30Z")})));
  // The count is 1 because the earlier batch, with the same organisation, API and time, added
  // nothing.
  EXPECT_EQ(
      schema_->SQL(
          "SELECT counter_hits FROM vorl_mcp_aggregated_20240102 WHERE dimension_value = 'total'"),
      "1");
  EXPECT_EQ(schema_->StorageOptions("vorl_mcp_aggregated_20240102"), "fillfactor=50");
  // Looking in the current schema alone keeps indexes of other schemas out of the count.
  EXPECT_EQ(schema_->SQL("SELECT count(*) FROM pg_indexes WHERE schemaname = current_schema() AND "
                         "indexname LIKE '%idx_dimension'"),
            "0");
  // A pre-aggregated aggregate for a day without table fails.
  MCPRecordAggregate ag = NewMCPRecordAggregate();
  ag.AnalyticsRecordAggregate.OrgID = "o1";
  // DoAggregatedWriting does not create tables, and no write here has touched 5 May 2024, so the
  // upsert has no table to go to.
  EXPECT_TRUE(
      w.DoAggregatedWriting(base::Context(), "vorl_mcp_aggregated_20240505", "o1", "a1", &ag));
}

}  // namespace
}  // namespace norq::analytics::ulvos::sqldb
