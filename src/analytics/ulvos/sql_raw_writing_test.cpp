/*
 * Checks against a real PostgreSQL database that the raw, graph and MCP writers log the number of
 * rows they wrote, not the size of the batch. A table of cases gives each writer a factory and a
 * function that marks a record as one it keeps, so one test body covers them all, with and without
 * sharding.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "analytics/ulvos/sql_graph_ulvo.h"
#include "analytics/ulvos/sql_mcp_ulvo.h"
#include "analytics/ulvos/sql_ulvo.h"
#include "analytics/ulvos/testing_log_capture.h"
#include "analytics/ulvos/testing_sql_test.h"

namespace norq::analytics::ulvos {
namespace {

using reflect::Dynamic;

// SQLUlvo takes a bare SQLConf, while the other writers nest it in their own settings; the
// constexpr branch covers both. EXPECT_FALSE records a failed Init but still returns the writer.
template <class Writer, class Conf>
std::unique_ptr<Ulvo> InitRawWriter(const SQLConf& sql) {
  Conf conf;
  if constexpr (std::is_same_v<Conf, SQLConf>) {
    conf = sql;
  } else {
    conf.SQLConf = sql;
  }
  auto w = std::make_unique<Writer>();
  EXPECT_FALSE(w->Init(Dynamic::Of(conf)));
  return w;
}

// The three raw writers, each with the records it keeps.
struct RawWriterCase {
  const char* name;
  const char* table;
  std::unique_ptr<Ulvo> (*make)(const SQLConf&);
  void (*keep)(AnalyticsRecord*);
};
const RawWriterCase kRawWriters[] = {
    {"raw", "vorl_analytics", InitRawWriter<SQLUlvo, SQLConf>, [](AnalyticsRecord*) {}},
    {"graph", "vorl_analytics_graph", InitRawWriter<GraphSQLUlvo, GraphSQLConf>,
     [](AnalyticsRecord* r) { r->GraphQLStats.IsGraphQL = true; }},
    {"mcp", "vorl_analytics_mcp", InitRawWriter<MCPSQLUlvo, MCPSQLConf>,
     [](AnalyticsRecord* r) { r->MCPStats.IsMCP = true; }},
};

class RawWritingPgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping comes first so that no schema is opened when the environment variable for the
    // database is not set.
    if (testing::SkipWithout("NORQ_TEST_PG_DSN")) GTEST_SKIP();
    schema_ = std::make_unique<testing::PgSchema>();
    ASSERT_TRUE(schema_->ok());
    sql_.Type = "postgres";
    sql_.ConnectionString = schema_->DSN();
  }
  // Builds a record that the given writer will not filter out.
  static Dynamic Kept(const RawWriterCase& c, const std::string& t) {
    AnalyticsRecord r = testing::Record("o1", "a1", t);
    c.keep(&r);
    return Dynamic::Of(r);
  }

  std::unique_ptr<testing::PgSchema> schema_;
  SQLConf sql_;
};

TEST_F(RawWritingPgTest, PurgedCountsTheRowsWritten) {
  for (bool sharding : {false, true}) {
    sql_.TableSharding = sharding;
    for (const RawWriterCase& c : kRawWriters) {
      SCOPED_TRACE(std::string(c.name) + (sharding ? " sharded" : ""));
      std::unique_ptr<Ulvo> w = c.make(sql_);
      testing::LogCapture logs;
      // The empty Dynamic in the middle holds no record, so three elements go in and the log must
      // say 2. Both timestamps fall on the same day, so sharding needs one day table.
      ASSERT_FALSE(w->WriteData(base::Context(), {Kept(c, "2024-01-02T10:00:00Z"), Dynamic(),
                                                  Kept(c, "2024-01-02T10:00:01Z")}));
      EXPECT_TRUE(logs.Has("Purged 2 records...")) << logs.Text();
    }
  }
}

}  // namespace
}  // namespace norq::analytics::ulvos
