/*
 * Tests how GraphQL records are picked from a batch, stored raw, and rolled up into aggregates in
 * SQL. The first test needs no database. The fixture tests run the writers on a PostgreSQL schema
 * and read the tables back with plain SQL, so they check stored rows as well as returned errors.
 * They are skipped when NORQ_TEST_PG_DSN is missing. The last test makes the connection fail and
 * compares the error lines logged by two aggregate writers.
 */
#include "analytics/ulvos/sqldb/sql_graph_ulvo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/ulvos/sqldb/sql_aggregate_ulvo.h"
#include "analytics/ulvos/sqldb/testing_sql_test.h"
#include "analytics/ulvos/testing_log_capture.h"

namespace norq::analytics::ulvos::sqldb {
namespace {

using reflect::Dynamic;
using testing::Record;

// The operation is an int cast without a range check, so a test can pass 4, which the writers
// store with an empty operation name. The single root field "users" gives the aggregates one row
// in the rootfields dimension for each organisation and API.
AnalyticsRecord GraphQL(const std::string& org, const std::string& api, const std::string& t,
                        int op, int64_t code = 200) {
  AnalyticsRecord r = Record(org, api, t, code);
  r.GraphQLStats.IsGraphQL = true;
  r.GraphQLStats.OperationType = static_cast<GraphQLOperations>(op);
  r.GraphQLStats.RootFields = {"users"};
  return r;
}

Batch GraphBatch(const std::vector<AnalyticsRecord>& records) {
  Batch b;
  for (const auto& r : records) b.push_back(Dynamic::Of(r));
  return b;
}

// Five records go in and four rows come out, because the first one is not marked as GraphQL. The
// others keep their order, so rows[1] is the mutation with code 400, the one expected to have
// errors.
TEST(GraphSQLUlvoTest, GraphRecordsOfABatch) {
  auto rows = GraphSQLUlvo::getGraphRecords(GraphBatch(
      {Record("o", "a", "2024-01-02T10:00:00Z"), GraphQL("o", "a", "2024-01-02T10:00:00Z", 1),
       GraphQL("o", "a", "2024-01-02T10:00:00Z", 2, 400),
       GraphQL("o", "a", "2024-01-02T10:00:00Z", 3),
       GraphQL("o", "a", "2024-01-02T10:00:00Z", 4)}));
  ASSERT_EQ(rows.size(), 4u);
  const char* want[] = {"Query", "Mutation", "Subscription", ""};
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].OperationType, want[i]) << i;
  EXPECT_FALSE(rows[0].HasErrors);
  EXPECT_TRUE(rows[1].HasErrors);
}

class GraphSQLPgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, and gtest then leaves out the test body, so no test touches
    // the null schema_.
    if (testing::SkipWithout("NORQ_TEST_PG_DSN")) GTEST_SKIP();
    schema_ = std::make_unique<testing::PgSchema>();
    ASSERT_TRUE(schema_->ok());
    sql_.Type = "postgres";
    sql_.ConnectionString = schema_->DSN();
  }
  std::unique_ptr<testing::PgSchema> schema_;
  SQLConf sql_;
};

TEST_F(GraphSQLPgTest, RawRowsInTheirTable) {
  GraphSQLConf conf;
  conf.SQLConf = sql_;
  GraphSQLUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
  EXPECT_EQ(GraphSQLTableName, "vorl_analytics_graph");
  testing::LogCapture logs;
  // A batch with no GraphQL record is a success: it logs a line and returns no error.
  ASSERT_FALSE(
      w.WriteData(base::Context(), GraphBatch({Record("o", "a", "2024-01-02T10:00:00Z")})));
  EXPECT_TRUE(logs.Has("no graphql records"));
  ASSERT_FALSE(
      w.WriteData(base::Context(), GraphBatch({GraphQL("o", "a", "2024-01-02T10:00:00Z", 2, 400),
                                               GraphQL("o", "a", "2024-01-02T10:00:00Z", 4)})));
  // The unnamed operation sorts first as an empty string, so its part starts with the colon:
  // ":false", then "Mutation:true" for operation 2 with code 400.
  EXPECT_EQ(schema_->SQL("SELECT string_agg(operation_type || ':' || has_errors::text, ',' ORDER "
                         "BY operation_type) FROM vorl_analytics_graph"),
            ":false,Mutation:true");

  // NOT VALID lets PostgreSQL add the constraint although the two rows already stored break it.
  // New rows are still checked, so the next insert must fail and WriteData must return that
  // failure.
  ASSERT_EQ(schema_->SQL(
                "ALTER TABLE vorl_analytics_graph ADD CONSTRAINT refuse CHECK (false) NOT VALID"),
            "");
  EXPECT_TRUE(
      w.WriteData(base::Context(), GraphBatch({GraphQL("o", "a", "2024-01-02T10:00:00Z", 1)})));
}

TEST_F(GraphSQLPgTest, CustomTableWithDayTables) {
  GraphSQLConf conf;
  conf.SQLConf = sql_;
  conf.SQLConf.TableSharding = true;
  conf.TableName = "graph_custom";
  GraphSQLUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
  // The two records are one second apart but on either side of midnight UTC, so each day's table
  // must get one row.
  ASSERT_FALSE(
      w.WriteData(base::Context(), GraphBatch({GraphQL("o", "a", "2024-01-02T23:59:59Z", 1),
                                               GraphQL("o", "a", "2024-01-03T00:00:00Z", 1)})));
  EXPECT_EQ(schema_->SQL("SELECT count(*) FROM graph_custom_20240102"), "1");
  EXPECT_EQ(schema_->SQL("SELECT count(*) FROM graph_custom_20240103"), "1");

  // The quote would end a quoted identifier and let the rest run as SQL. Init has to refuse such a
  // name with an error.
  conf.TableName = "graph\"; DROP TABLE x; --";
  GraphSQLUlvo refused;
  EXPECT_TRUE(refused.Init(Dynamic::Of(conf)));
}

TEST_F(GraphSQLPgTest, AggregatesKeyOnOrganisationAndAPI) {
  SQLAggregateUlvoConf conf;
  conf.SQLConf = sql_;
  GraphSQLAggregateUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
  // The three records share a minute, and o1 and o2 both have an API a1. Keyed by API id alone,
  // their rows would merge into a1 with 4 hits after two writes, where 2 for each organisation is
  // expected.
  auto batch = GraphBatch({GraphQL("o1", "a1", "2024-01-02T10:00:10Z", 1),
                           GraphQL("o1", "a2", "2024-01-02T10:00:20Z", 1),
                           GraphQL("o2", "a1", "2024-01-02T10:00:30Z", 1)});
  ASSERT_FALSE(w.WriteData(base::Context(), batch));
  // The second write meets the rows of the first, so the upsert must add to the counters: 1 + 1 =
  // 2.
  ASSERT_FALSE(w.WriteData(base::Context(), batch));
  EXPECT_EQ(
      schema_->SQL(
          "SELECT string_agg(org_id || '/' || api_id || '=' || counter_hits, ',' "
          "ORDER BY org_id, api_id) FROM vorl_graph_aggregated WHERE dimension_value = 'total'"),
      "o1/a1=2,o1/a2=2,o2/a1=2");
  EXPECT_EQ(schema_->SQL("SELECT counter_hits FROM vorl_graph_aggregated WHERE dimension = "
                         "'rootfields' AND org_id = 'o2'"),
            "2");
  // Room on each page for the updates of later batches.
  EXPECT_EQ(schema_->StorageOptions("vorl_graph_aggregated"), "fillfactor=50");
}

// The GraphQL aggregate writer logs an open failure as its text alone; the
// other aggregate writer keeps the line with the failure in a field.
TEST(GraphSQLAggregateUlvoTest, OpenFailureIsLoggedAsItsText) {
  SQLAggregateUlvoConf conf;
  conf.SQLConf.Type = "postgres";
  // Port 1 on the local host is expected to have no listener, so the connection is refused
  // quickly. The timeout bounds the wait if it is not.
  conf.SQLConf.ConnectionString = "host=127.0.0.1 port=1 dbname=none connect_timeout=2";
  struct Case {
    const char* name;
    std::unique_ptr<Ulvo> writer;
    bool textAlone;
  };
  Case cases[] = {{"graph", std::make_unique<GraphSQLAggregateUlvo>(), true},
                  {"plain", std::make_unique<SQLAggregateUlvo>(), false}};
  for (Case& c : cases) {
    testing::LogCapture logs;
    const base::Error err = c.writer->Init(Dynamic::Of(conf));
    ASSERT_TRUE(err) << c.name;
    std::string line;
    const std::string text = logs.Text();
    // Walks the captured text line by line and keeps the last one at error level. Both uses of
    // std::min handle a last line without a newline: find then gives npos, which becomes the
    // rest's size, and remove_prefix never goes past the end.
    for (std::string_view rest = text; !rest.empty();) {
      const size_t end = std::min(rest.find('\n'), rest.size());
      if (rest.substr(0, end).find("level=error") != std::string_view::npos) {
        line = std::string(rest.substr(0, end));
      }
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    ASSERT_NE(err.Message().find("refused"), std::string::npos) << err.Message();
    // The returned error names the cause for both writers, so the difference checked here lies in
    // the log line alone.
    if (c.textAlone) {
      EXPECT_NE(line.find("refused"), std::string::npos) << c.name << ": " << line;
      EXPECT_EQ(line.find("velmar"), std::string::npos) << c.name << ": " << line;
      EXPECT_EQ(line.find(" error="), std::string::npos) << c.name << ": " << line;
    } else {
      EXPECT_NE(line.find("error opening velmar connection"), std::string::npos)
          << c.name << ": " << line;
    }
  }
}

}  // namespace
}  // namespace norq::analytics::ulvos::sqldb
