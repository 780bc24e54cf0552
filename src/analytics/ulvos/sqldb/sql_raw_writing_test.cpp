#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "analytics/ulvos/sqldb/sql_graph_ulvo.h"
#include "analytics/ulvos/sqldb/sql_mcp_ulvo.h"
#include "analytics/ulvos/sqldb/sql_ulvo.h"
#include "analytics/ulvos/sqldb/testing_sql_test.h"
#include "analytics/ulvos/testing_log_capture.h"

namespace norq::analytics::ulvos::sqldb {
namespace {

using reflect::Dynamic;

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
  // Whether a day table that cannot be named or made ends the write (else
  // the next day is written).
  bool endsAtFailedDay;
};
const RawWriterCase kRawWriters[] = {
    {"raw", "vorl_analytics", InitRawWriter<SQLUlvo, SQLConf>, [](AnalyticsRecord*) {}, true},
    {"graph", "vorl_analytics_graph", InitRawWriter<GraphSQLUlvo, GraphSQLConf>,
     [](AnalyticsRecord* r) { r->GraphQLStats.IsGraphQL = true; }, false},
    {"mcp", "vorl_analytics_mcp", InitRawWriter<MCPSQLUlvo, MCPSQLConf>,
     [](AnalyticsRecord* r) { r->MCPStats.IsMCP = true; }, false},
};

class RawWritingPgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::SkipWithout("NORQ_TEST_PG_DSN")) GTEST_SKIP();
    schema_ = std::make_unique<testing::PgSchema>();
    ASSERT_TRUE(schema_->ok());
  }
  // The case's writer on the test's schema.
  std::unique_ptr<Ulvo> Writer(const RawWriterCase& c, bool sharding) const {
    SQLConf sql;
    sql.Type = "postgres";
    sql.ConnectionString = schema_->DSN();
    sql.TableSharding = sharding;
    return c.make(sql);
  }
  static Dynamic Kept(const RawWriterCase& c, const std::string& t) {
    AnalyticsRecord r = testing::Record("o1", "a1", t);
    c.keep(&r);
    return Dynamic::Of(r);
  }
  // A kept record of 11 January 10000, whose five digits of year make no
  // day table name.
  static Dynamic KeptInYear10000(const RawWriterCase& c) {
    AnalyticsRecord r = testing::Record("o1", "a1", "2024-01-02T10:00:00Z");
    c.keep(&r);
    r.TimeStamp = base::Time::Unix(253402300800 + 10 * 86400, 0).UTC();
    return Dynamic::Of(r);
  }

  std::unique_ptr<testing::PgSchema> schema_;
};

TEST_F(RawWritingPgTest, PurgedCountsTheRowsWritten) {
  for (bool sharding : {false, true}) {
    for (const RawWriterCase& c : kRawWriters) {
      SCOPED_TRACE(std::string(c.name) + (sharding ? " sharded" : ""));
      std::unique_ptr<Ulvo> w = Writer(c, sharding);
      testing::LogCapture logs;
      ASSERT_FALSE(w->WriteData(base::Context(), {Kept(c, "2024-01-02T10:00:00Z"), Dynamic(),
                                                  Kept(c, "2024-01-02T10:00:01Z")}));
      EXPECT_TRUE(logs.Has("Purged 2 records...")) << logs.Text();
    }
  }
}

// A day that makes no table name ends the raw writer's write and is
// skipped by the GraphQL and MCP writers; either way the insert failures
// of the days before it are returned with its error.
TEST_F(RawWritingPgTest, DayWithoutTableName) {
  for (const RawWriterCase& c : kRawWriters) {
    SCOPED_TRACE(c.name);
    const std::string table = c.table;
    std::unique_ptr<Ulvo> w = Writer(c, true);
    ASSERT_FALSE(w->WriteData(base::Context(), {Kept(c, "2024-01-02T10:00:00Z")}));
    ASSERT_EQ(schema_->SQL("ALTER TABLE " + table +
                           "_20240102 ADD CONSTRAINT refuse CHECK (false) NOT VALID"),
              "");
    base::Error err = w->WriteData(
        base::Context(),
        {Kept(c, "2024-01-02T11:00:00Z"), KeptInYear10000(c), Kept(c, "2024-01-03T10:00:00Z")});
    ASSERT_TRUE(err);
    EXPECT_NE(err.Message().find("refuse"), std::string::npos) << err.Message();
    EXPECT_NE(err.Message().find("invalid table name " + table + "_100000111"), std::string::npos)
        << err.Message();
    if (c.endsAtFailedDay) {
      EXPECT_EQ(schema_->SQL("SELECT to_regclass('" + table + "_20240103') IS NULL"), "t");
    } else {
      EXPECT_EQ(schema_->SQL("SELECT count(*) FROM " + table + "_20240103"), "1");
    }
  }
}

}  // namespace
}  // namespace norq::analytics::ulvos::sqldb
