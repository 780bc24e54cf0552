/*
 * Checks the helpers that the SQL writers share, from log levels, day table names and runs to
 * CREATE INDEX text, dialect choice and table migration. The first tests work on plain values and
 * need no server. Those built on SQLSupportPgTest need the PostgreSQL server named by
 * NORQ_TEST_PG_DSN and are skipped without it; their fixture fills conf_ for a test schema, and a
 * test adjusts conf_ before the call it examines. A base::Error that converts to true is a
 * failure, so EXPECT_FALSE around a call asserts that it succeeded.
 */
#include "analytics/ulvos/sqldb/sql_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analytics/analytics_record.h"
#include "analytics/logger/log.h"
#include "analytics/ulvos/sqldb/sql_conf.h"
#include "analytics/ulvos/sqldb/testing_sql_test.h"
#include "analytics/ulvos/testing_log_capture.h"
#include "sql/rows.h"
#include "velmar/db.h"
#include "velmar/migrator.h"

namespace norq::analytics::ulvos::sqldb {
namespace {

using reflect::Dynamic;

TEST(SQLSupportTest, VelmarLogLevels) {
  // Each known level maps to a velmar level one step less talkative than its name: "debug" gives
  // Info and "error" gives Silent. The match is case-sensitive, so "Debug" counts as unknown and
  // falls to Silent.
  const std::vector<std::pair<std::string, velmar::logger::LogLevel>> cases = {
      {"debug", velmar::logger::Info},    {"info", velmar::logger::Warn},
      {"warning", velmar::logger::Error}, {"error", velmar::logger::Silent},
      {"", velmar::logger::Silent},       {"Debug", velmar::logger::Silent},
  };
  for (const auto& [level, want] : cases) EXPECT_EQ(velmarLogLevel(level), want) << level;
}

TEST(SQLSupportTest, DayTableNames) {
  struct Case {
    std::string base, day;
    bool ok;
  };
  // The day must be a real calendar date of eight digits: month 13, 30 February, seven digits and
  // a trailing letter are refused. The base is checked too, since the name ends up in SQL text: a
  // quote or a hyphen is refused. Sixty letters plus "_" and eight digits make 69 characters, more
  // than the 63 bytes PostgreSQL keeps of an identifier.
  const Case cases[] = {
      {"vorl_analytics", "20240102", true},  {"vorl_analytics", "20241301", false},
      {"vorl_analytics", "2024010", false},  {"vorl_analytics", "20240230", false},
      {"vorl_analytics", "2024010x", false}, {"a\"; DROP TABLE x; --", "20240102", false},
      {"custom-table", "20240102", false},   {std::string(60, 'a'), "20240102", false},
  };
  for (const Case& c : cases) {
    std::string name;
    // DayTableName returns an error, so the negation is true on success. The name is read just for
    // the good cases, and nothing is asserted about it after a refusal.
    EXPECT_EQ(!DayTableName(c.base, c.day, &name), c.ok) << c.base << " " << c.day;
    if (c.ok) {
      EXPECT_EQ(name, c.base + "_" + c.day);
    }
  }
}

TEST(SQLSupportTest, DayOfKeepsTheRecordsOwnZone) {
  base::Time t;
  ASSERT_FALSE(base::ParseRFC3339("2024-01-02T23:30:00-05:00", &t));
  EXPECT_EQ(DayOf(t), "20240102");
  // 23:30 at -05:00 is 04:30 UTC on the next day, so one instant belongs to two day tables
  // depending on the zone its Time carries.
  EXPECT_EQ(DayOf(t.UTC()), "20240103");
}

TEST(SQLSupportTest, RunsOfConsecutiveDays) {
  // Runs join neighbours only. Items 0 and 1 form [0, 2), item 2 forms [2, 3), and item 3 starts a
  // third run although its day equals that of the first. The order of the items is kept, and a
  // table can therefore come up more than once in one call.
  const std::vector<std::string> days = {"20240101", "20240101", "20240102", "20240101"};
  auto runs = DayTableRuns("t", true, days.size(), [&](size_t i) { return days[i]; });
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].day, "20240101");
  EXPECT_EQ(runs[0].table, "t_20240101");
  EXPECT_EQ(runs[0].end - runs[0].begin, 2u);
  EXPECT_EQ(runs[1].table, "t_20240102");
  EXPECT_EQ(runs[2].table, "t_20240101");
  EXPECT_EQ(runs[2].begin, 3u);
  for (const DayTableRun& run : runs) EXPECT_FALSE(run.err) << run.day;
}

// Without sharding every item goes into the table itself, whatever its
// day; with it, a day that makes no table name is that run's error.
TEST(SQLSupportTest, DayTableRunsWithoutShardingAndWithABadDay) {
  const std::vector<std::string> days = {"20240101", "2024-01-02", "20240101"};
  // The malformed day in the middle does no harm here: without sharding the days form no table
  // name, and the three items make the single run [0, 3).
  auto one = DayTableRuns("t", false, days.size(), [&](size_t i) { return days[i]; });
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].table, "t");
  EXPECT_EQ(one[0].end, 3u);
  EXPECT_FALSE(one[0].err);

  // The bad day cuts the list into three runs and spoils just its own; the run after it is still
  // usable. Callers have to look at err before they use a run's table.
  auto runs = DayTableRuns("t", true, days.size(), [&](size_t i) { return days[i]; });
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_FALSE(runs[0].err);
  ASSERT_TRUE(runs[1].err);
  EXPECT_EQ(runs[1].err.Message(), "invalid table name t_2024-01-02");
  EXPECT_FALSE(runs[2].err);
}

TEST(SQLSupportTest, RowIdentifier) {
  // Each byte becomes two lower-case hex digits: "6" is 36, "0" is 30 and "o" is 6f, so eight
  // characters give sixteen.
  EXPECT_EQ(HexIdentifier("60ototal"), "36306f746f74616c");
  // Zero and negative sizes fall back to 1000; a positive size is taken as it is.
  EXPECT_EQ(SliceSize(0), 1000u);
  EXPECT_EQ(SliceSize(-5), 1000u);
  EXPECT_EQ(SliceSize(7), 7u);
}

// MySQL 8 has no IF NOT EXISTS in CREATE INDEX (the statement does not
// parse there); PostgreSQL and MariaDB take it.
TEST(SQLSupportTest, CreateIndexStatementsEachServerTakes) {
  // Names arrive already quoted for the server, and the column list is copied through unchanged,
  // prefix lengths such as dimension(191) included. The whole text is compared, so the two spaces
  // left by the empty option before IF NOT EXISTS are part of the expected result.
  struct Case {
    const char* server;
    bool ifNotExists;
    std::string option, name, table, columns, want;
  } cases[] = {
      {"PostgreSQL", true, "CONCURRENTLY", "\"t_idx_dimension\"", "\"t\"",
       "dimension, timestamp, org_id, dimension_value",
       "CREATE INDEX CONCURRENTLY IF NOT EXISTS \"t_idx_dimension\" ON \"t\" (dimension, "
       "timestamp, org_id, dimension_value)"},
      {"MariaDB", true, "", "`t_idx_apikey`", "`t`", "`apikey`",
       "CREATE INDEX  IF NOT EXISTS `t_idx_apikey` ON `t` (`apikey`)"},
      {"MySQL 8", false, "", "`t_idx_apikey`", "`t`", "`apikey`",
       "CREATE INDEX `t_idx_apikey` ON `t` (`apikey`)"},
      {"MySQL 8", false, "", "`t_idx_dimension`", "`t`",
       "dimension(191), timestamp, org_id(191), dimension_value(191)",
       "CREATE INDEX `t_idx_dimension` ON `t` (dimension(191), timestamp, org_id(191), "
       "dimension_value(191))"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CreateIndexStatement(c.ifNotExists, c.option, c.name, c.table, c.columns), c.want)
        << c.server;
  }
}

TEST(SQLSupportTest, DialectRefusesOtherTypes) {
  // The type is matched case-sensitively, and the refusal repeats the value as given. Once the
  // type is accepted, the quote left open in the connection string is an error of its own.
  SQLConf conf;
  conf.Type = "Postgres";
  std::shared_ptr<velmar::Dialector> d;
  base::Error err = Dialect(conf, &d);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "Unsupported `config_storage.type` value:Postgres");
  conf.Type = "postgres";
  conf.ConnectionString = "host=a port='unterminated";
  EXPECT_TRUE(Dialect(conf, &d));
}

// Gives a test its own PgSchema and a conf_ pointing at it. A skip or a failed ASSERT in SetUp
// keeps the test body from running, so the bodies can use schema_ without a null check.
class SQLSupportPgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::SkipWithout("NORQ_TEST_PG_DSN")) GTEST_SKIP();
    schema_ = std::make_unique<testing::PgSchema>();
    ASSERT_TRUE(schema_->ok());
    conf_.Type = "postgres";
    conf_.ConnectionString = schema_->DSN();
  }
  // Opens with conf_ as it stands at the call. A fatal ASSERT cannot be used in a function that
  // returns a value, hence EXPECT here and a check of the handle by callers that depend on it.
  velmar::DBPtr Open() {
    velmar::DBPtr db;
    EXPECT_FALSE(OpenVelmarDB(conf_, analytics::logger::Log().WithField("prefix", "t"), &db));
    return db;
  }
  // Returns the first column of the first row as text, "ERROR" when the query fails and an empty
  // text when it yields no row.
  std::string Value(const velmar::DBPtr& db, const std::string& query) {
    std::shared_ptr<sql::Rows> rows;
    std::string out;
    if (db->Session({})->Raw(query)->Rows(&rows) || rows == nullptr) return "ERROR";
    if (rows->Next()) rows->Scan(&out);
    rows->Close();
    return out;
  }

  std::unique_ptr<testing::PgSchema> schema_;
  SQLConf conf_;
};

TEST_F(SQLSupportPgTest, TimeZoneParameterBecomesTheSessionZone) {
  const std::string base = schema_->DSN();
  struct Case {
    std::string dsn;
    std::string zone;  // empty: the server's own
  };
  // The zone may be spelled TimeZone or time_zone and may stand before or after the other
  // parameters. The schema check below shows that the rest of the connection string still takes
  // effect.
  const Case cases[] = {
      {"application_name=a TimeZone=Europe/Berlin " + base, "Europe/Berlin"},
      {base + " time_zone=Asia/Tokyo", "Asia/Tokyo"},
  };
  for (const Case& c : cases) {
    conf_.ConnectionString = c.dsn;
    velmar::DBPtr db = Open();
    ASSERT_TRUE(db);
    EXPECT_EQ(Value(db, "SHOW timezone"), c.zone) << c.dsn;
    EXPECT_EQ(Value(db, "SELECT current_schema()"), schema_->Name());
  }
  // A zone parameter without a value does not keep the connection from opening.
  conf_.ConnectionString = base + " time_zone=";
  EXPECT_TRUE(Open());
}

TEST_F(SQLSupportPgTest, MigrateAllShardedTablesKeepsOnlyDayTables) {
  // Of these five names, just the first is the base plus a valid day. The tables start with an id
  // column alone, so an apikey column found later proves that the migration touched the table.
  for (const char* t :
       {"vorl_analytics_20240102", "vorl_analytics_20241301", "vorl_analytics_2024010",
        "vorl_analytics", "vorl_analytics_graph_20240102"}) {
    ASSERT_EQ(schema_->SQL(std::string("CREATE TABLE ") + t + " (id text)"), "");
  }
  velmar::DBPtr db = Open();
  testing::LogCapture logs;
  ASSERT_FALSE(MigrateAllShardedTables(db, "vorl_analytics", "", Dynamic::Of(AnalyticsRecord()),
                                       analytics::logger::Log().WithField("prefix", "t")));
  auto has = [&](const char* table) {
    return schema_->SQL(std::string("SELECT count(*) FROM information_schema.columns WHERE "
                                    "table_schema = current_schema() AND column_name = 'apikey' "
                                    "AND table_name = '") +
                        table + "'");
  };
  EXPECT_EQ(has("vorl_analytics_20240102"), "1");
  for (const char* t : {"vorl_analytics_20241301", "vorl_analytics_2024010", "vorl_analytics",
                        "vorl_analytics_graph_20240102"}) {
    EXPECT_EQ(has(t), "0") << t;
  }
  EXPECT_TRUE(logs.Has("Scanning for existing sharded  tables to migrate...")) << logs.Text();
  EXPECT_TRUE(logs.Has("count=1")) << logs.Text();
  EXPECT_TRUE(logs.Has("Completed migration of sharded  tables"));
}

TEST_F(SQLSupportPgTest, HandleTableMigration) {
  velmar::DBPtr db = Open();
  const auto log = analytics::logger::Log().WithField("prefix", "t");
  Dynamic model = Dynamic::Of(AnalyticsRecord());
  int migrateAll = 0;
  // Counts its calls and fails each time, which shows both when HandleTableMigration runs it and
  // what becomes of its error.
  auto all = [&] {
    ++migrateAll;
    return base::New("scan failed");
  };
  // Sharding on: today's table by the clock's local day, failures warned.
  base::Time now = base::Time::Unix(1704240000, 0).Local();  // 2024-01-03 00:00 UTC
  conf_.TableSharding = true;
  ASSERT_FALSE(HandleTableMigration(db, conf_, "vorl_analytics", model, log, all, now));
  // The expected name comes from DayOf(now) because the local zone of the machine decides the day:
  // 20240103 at UTC, 20240102 anywhere west of it.
  EXPECT_TRUE(db->Migrator()->HasTable(std::string("vorl_analytics_") + DayOf(now)));
  EXPECT_FALSE(db->Migrator()->HasTable(std::string("vorl_analytics")));
  conf_.MigrateShardedTables = true;
  testing::LogCapture logs;
  EXPECT_FALSE(HandleTableMigration(db, conf_, "vorl_analytics", model, log, all, now));
  // A count of one after two calls shows that the first call, made before MigrateShardedTables was
  // set, did not run the callback. Its failure is logged while the second call still succeeds.
  EXPECT_EQ(migrateAll, 1);
  EXPECT_TRUE(logs.Has("Failed to migrate existing sharded tables"));
  // Sharding off: the single table, and a refusal is Init's error.
  conf_.TableSharding = false;
  ASSERT_FALSE(HandleTableMigration(db, conf_, "vorl_analytics", model, log, all, now));
  EXPECT_TRUE(db->Migrator()->HasTable(std::string("vorl_analytics")));
  // PostgreSQL keeps views and tables in one namespace, so no table can be created under this
  // name.
  ASSERT_EQ(schema_->SQL("CREATE VIEW blocked AS SELECT 1 AS x"), "");
  base::Error err = HandleTableMigration(db, conf_, "blocked", model, log, all, now);
  EXPECT_TRUE(err);
  EXPECT_TRUE(logs.Has("error migrating table"));
}

}  // namespace
}  // namespace norq::analytics::ulvos::sqldb
