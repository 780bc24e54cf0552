/*
 * Runs SQLUlvo against real PostgreSQL and MySQL-family servers and reads the stored rows, indexes
 * and column types back with plain SQL. Each fixture is skipped when the environment variable
 * naming its server is unset. A test adjusts conf_, initialises a writer from it, writes batches
 * made by the helpers below and compares query results, which come back as text. Settings changed
 * after Init do not reach a writer already made, so conf_ has to be complete first.
 */
#include "analytics/ulvos/sqldb/sql_ulvo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analytics/logger/log.h"
#include "analytics/ulvos/sqldb/sql_aggregate_conf.h"
#include "analytics/ulvos/sqldb/sql_aggregate_ulvo.h"
#include "analytics/ulvos/sqldb/sql_support.h"
#include "analytics/ulvos/sqldb/testing_sql_test.h"
#include "analytics/ulvos/testing_log_capture.h"
#include "analytics/uptime.h"
#include "dialect/mysql/dialector.h"
#include "encoding/msgpack/encode.h"
#include "velmar/db.h"
#include "velmar/migrator.h"

namespace norq::analytics::ulvos::sqldb {
namespace {

using reflect::Dynamic;
using testing::Record;

// Wraps each record in a Dynamic in the order given; the order matters to the sharding tests,
// where neighbours of the same day form one run.
Batch BatchOf(const std::vector<AnalyticsRecord>& records) {
  Batch b;
  for (const auto& r : records) b.push_back(Dynamic::Of(r));
  return b;
}

// Uptime reports of o1 at 10:05 on 2 January 2024, as the writer receives
// them: (address, response code) pairs, each encoded as MessagePack.
Batch UptimeBatch(const std::vector<std::pair<std::string, int>>& checks) {
  Batch batch;
  for (const auto& [url, code] : checks) {
    UptimeReportData r;
    r.OrgID = "o1";
    r.URL = url;
    r.ResponseCode = code;
    r.RequestTime = 10;
    // The fixed time puts all reports into the same hour, so repeated writes meet the rows stored
    // earlier instead of adding new ones. EXPECT is used because a fatal ASSERT cannot appear in a
    // function that returns a value.
    EXPECT_FALSE(base::ParseRFC3339("2024-01-02T10:05:00Z", &r.TimeStamp));
    std::string text;
    EXPECT_FALSE(encoding::msgpack::Marshal(r, &text));
    batch.push_back(Dynamic::Of(text));
  }
  return batch;
}

// Addresses only registered (response code -1) give rows without hits. A
// second such row for the stored hour merges without a division by zero,
// and the other rows of its slice are stored with it.
template <class Query>
void ExpectRowsWithoutHitsMerge(SQLUlvo& w, Query sql) {
  // Stores the hour with zero hits first, so that the next write has to merge a row without hits
  // into another one without hits.
  w.WriteUptimeData(UptimeBatch({{"http://u", -1}}));
  w.WriteUptimeData(UptimeBatch({{"http://u", -1}, {"http://v", 200}}));
  EXPECT_EQ(sql("SELECT counter_hits FROM vorl_uptime_analytics WHERE dimension = 'total'"), "1");
  EXPECT_EQ(sql("SELECT counter_hits FROM vorl_uptime_analytics WHERE dimension_value = "
                "'http://v'"),
            "1");
  // The request time of 10 set in the reports does not count without a hit, so both values stay 0.
  // Joining them with concat gives one text that reads the same on both kinds of server.
  EXPECT_EQ(sql("SELECT concat(counter_hits, ',', counter_request_time) FROM "
                "vorl_uptime_analytics WHERE dimension_value = 'http://u'"),
            "0,0");
}

// Gives a test its own PgSchema, reached through conf_. A skip or a failed ASSERT in SetUp
// prevents the test body from running with a null schema_.
class SQLUlvoPgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::SkipWithout("NORQ_TEST_PG_DSN")) GTEST_SKIP();
    schema_ = std::make_unique<testing::PgSchema>();
    ASSERT_TRUE(schema_->ok());
    conf_.Type = "postgres";
    conf_.ConnectionString = schema_->DSN();
  }
  // Init connects and migrates the table here, so the table exists as soon as a writer is
  // returned. Changes to conf_ belong before this call.
  std::unique_ptr<SQLUlvo> Writer(bool uptime = false) {
    auto w = std::make_unique<SQLUlvo>(uptime);
    EXPECT_FALSE(w->Init(Dynamic::Of(conf_)));
    return w;
  }
  std::string Count(const std::string& table) {
    return schema_->SQL("SELECT count(*) FROM " + table);
  }

  std::unique_ptr<testing::PgSchema> schema_;
  SQLConf conf_;
};

// Of 2502 elements, 2500 are stored: the MCP record is filtered out and the empty Dynamic holds no
// record. With the size of 0 replaced by 1000, the rows go in as slices of 1000, 1000 and 500, so
// the count also shows that the short last slice is not lost.
TEST_F(SQLUlvoPgTest, WritesTheSingleTableInSlices) {
  conf_.BatchSize = 0;
  auto w = Writer();
  EXPECT_EQ(w->Conf()->BatchSize, 1000);
  std::vector<AnalyticsRecord> records;
  for (int i = 0; i < 2500; ++i) records.push_back(Record("o1", "a1", "2024-01-02T10:00:00Z"));
  AnalyticsRecord mcp = Record("o1", "a1", "2024-01-02T10:00:00Z");
  mcp.MCPStats.IsMCP = true;
  records.push_back(mcp);
  // A record naming another table still lands in the writer's own.
  records[0].CollectionName = "elsewhere";
  Batch batch = BatchOf(records);
  // An element that holds no record must be passed over without failing the batch.
  batch.push_back(Dynamic());
  ASSERT_FALSE(w->WriteData(base::Context(), batch));
  EXPECT_EQ(Count("vorl_analytics"), "2500");
  // Checks column values too, since a bare count would not notice fields stored under the wrong
  // column.
  EXPECT_EQ(schema_->SQL("SELECT count(*) FROM vorl_analytics WHERE orgid = 'o1' AND "
                         "apikey = 'key-o1' AND responsecode = 200"),
            "2500");
  // The raw writer makes no index on the single table.
  EXPECT_EQ(schema_->SQL("SELECT count(*) FROM pg_indexes WHERE schemaname = current_schema() "
                         "AND indexname LIKE 'vorl_analytics_idx%'"),
            "0");
}

TEST_F(SQLUlvoPgTest, OnlyMCPRecordsWriteNothing) {
  auto w = Writer();
  AnalyticsRecord mcp = Record("o1", "a1", "2024-01-02T10:00:00Z");
  mcp.MCPStats.IsMCP = true;
  // Created after the writer, so it captures the lines of the write and not those of Init. The
  // missing "Purged" line shows that WriteData returned before the insert path.
  testing::LogCapture logs;
  ASSERT_FALSE(w->WriteData(base::Context(), BatchOf({mcp})));
  EXPECT_EQ(Count("vorl_analytics"), "0");
  EXPECT_FALSE(logs.Has("Purged"));
}

TEST_F(SQLUlvoPgTest, InsertFailuresAreReturned) {
  auto w = Writer();
  // NOT VALID skips the check of existing rows but still applies it to new ones, so the table
  // stays in place while each insert is refused. PostgreSQL puts the constraint's name in its
  // message, which is what the search for "refuse" relies on.
  ASSERT_EQ(
      schema_->SQL("ALTER TABLE vorl_analytics ADD CONSTRAINT refuse CHECK (false) NOT VALID"), "");
  base::Error err =
      w->WriteData(base::Context(), BatchOf({Record("o1", "a1", "2024-01-02T10:00:00Z")}));
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("refuse"), std::string::npos) << err.Message();
}

TEST_F(SQLUlvoPgTest, DayTablesAcrossMidnight) {
  conf_.TableSharding = true;
  auto w = Writer();
  // Days 1, 1, 2, 1: three runs. 23:30 at -05:00 is still the 2nd.
  auto records = BatchOf(
      {Record("o1", "a1", "2024-01-02T23:59:59Z"), Record("o1", "a1", "2024-01-02T23:30:00-05:00"),
       Record("o1", "a1", "2024-01-03T00:00:01Z"), Record("o1", "a1", "2024-01-02T08:00:00Z")});
  // The first two records form one run, the third another and the fourth a run that returns to the
  // first table. The count of 3 is thus 2 + 1 over two separate runs, with the table found present
  // the second time.
  ASSERT_FALSE(w->WriteData(base::Context(), records));
  EXPECT_EQ(Count("vorl_analytics_20240102"), "3");
  EXPECT_EQ(Count("vorl_analytics_20240103"), "1");
  // The query sorts the names, so the expected list is alphabetical and does not follow the order
  // in which the indexes are made.
  EXPECT_EQ(schema_->SQL("SELECT string_agg(indexname, ',' ORDER BY indexname) FROM pg_indexes "
                         "WHERE schemaname = current_schema() AND tablename = "
                         "'vorl_analytics_20240103' AND indexname LIKE '%idx%'"),
            "vorl_analytics_20240103_idx_apiid,vorl_analytics_20240103_idx_apikey,"
            "vorl_analytics_20240103_idx_oauthid,vorl_analytics_20240103_idx_orgid,"
            "vorl_analytics_20240103_idx_responsecode,vorl_analytics_20240103_idx_timestamp");
}

// Four writes of 50 rows race to create the same missing day table. None may fail, so the loser of
// a race has to go on and insert: 4 × 50 gives 200 rows. Six indexes instead of more show that the
// threads agreed on the same names.
TEST_F(SQLUlvoPgTest, ConcurrentBatchesCreateOneDayTable) {
  conf_.TableSharding = true;
  auto w = Writer();
  std::vector<std::thread> threads;
  // Sized before the threads start, so each thread assigns its own element and no lock is needed.
  // The results are read after the joins.
  std::vector<base::Error> errs(4);
  for (int i = 0; i < 4; ++i) {
    // i is captured by value because the loop changes it while earlier threads may still be
    // running.
    threads.emplace_back([&, i] {
      std::vector<AnalyticsRecord> rs(50, Record("o1", "a1", "2024-02-10T12:00:00Z"));
      errs[i] = w->WriteData(base::Context(), BatchOf(rs));
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& err : errs) EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(Count("vorl_analytics_20240210"), "200");
  EXPECT_EQ(schema_->SQL("SELECT count(*) FROM pg_indexes WHERE schemaname = current_schema() AND "
                         "tablename = 'vorl_analytics_20240210' AND indexname LIKE '%idx%'"),
            "6");
}

TEST_F(SQLUlvoPgTest, FailedDayTableCreationStopsLaterRuns) {
  conf_.TableSharding = true;
  auto w = Writer();
  // A view under the second day's name: the table cannot be created.
  ASSERT_EQ(schema_->SQL("CREATE TYPE vorl_analytics_20240104 AS (x int)"), "");
  // The name of the second day is taken by a composite type, and PostgreSQL cannot create a table
  // under a name such a type holds. The three records make three runs, of which the first is
  // stored, the second fails and the third is not started.
  base::Error err =
      w->WriteData(base::Context(), BatchOf({Record("o1", "a1", "2024-01-03T10:00:00Z"),
                                             Record("o1", "a1", "2024-01-04T10:00:00Z"),
                                             Record("o1", "a1", "2024-01-05T10:00:00Z")}));
  EXPECT_TRUE(err);
  EXPECT_EQ(Count("vorl_analytics_20240103"), "1");
  // to_regclass gives NULL for a missing relation, whereas counting rows in a table that does not
  // exist would be an SQL error.
  EXPECT_EQ(schema_->SQL("SELECT to_regclass('vorl_analytics_20240105') IS NULL"), "t");
}

// The batch holds two readable reports for the same address and hour plus one text that is not
// MessagePack. The bad text is logged and must not stop the others. Each write adds 2 hits, for
// codes 200 and 500 alike, so writing the batch twice makes 4 and shows that the second write adds
// to the stored row rather than replacing it.
TEST_F(SQLUlvoPgTest, UptimeReportsRollUp) {
  conf_.TableSharding = false;
  auto w = Writer(true);
  Batch batch;
  for (int code : {200, 500}) {
    UptimeReportData r;
    r.OrgID = "o1";
    r.URL = "http://u";
    r.ResponseCode = code;
    r.RequestTime = 10;
    ASSERT_FALSE(base::ParseRFC3339("2024-01-02T10:05:00Z", &r.TimeStamp));
    std::string text;
    ASSERT_FALSE(encoding::msgpack::Marshal(r, &text));
    batch.push_back(Dynamic::Of(text));
  }
  batch.push_back(Dynamic::Of(std::string("not msgpack")));
  w->WriteUptimeData(batch);
  w->WriteUptimeData(batch);
  EXPECT_EQ(
      schema_->SQL("SELECT counter_hits FROM vorl_uptime_analytics WHERE dimension = 'total'"),
      "4");
}

TEST_F(SQLUlvoPgTest, UptimeRowsWithoutHitsMergeIntoAStoredHour) {
  auto w = Writer(true);
  // The query runner is passed in so that the same checks serve the MySQL fixture as well.
  ExpectRowsWithoutHitsMerge(*w, [&](const std::string& q) { return schema_->SQL(q); });
}

// The MySQL counterpart of the fixture above, with a MyDatabase in place of a schema. There is no
// Writer helper, so tests call Init themselves.
class SQLUlvoMySQLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::SkipWithout("NORQ_TEST_MYSQL_HOST")) GTEST_SKIP();
    db_ = std::make_unique<testing::MyDatabase>();
    ASSERT_TRUE(db_->ok());
    conf_.Type = "mysql";
    conf_.ConnectionString = db_->DSN();
  }
  std::unique_ptr<testing::MyDatabase> db_;
  SQLConf conf_;
};

// Both writers use one database, the second with sharding on. Its records are one second apart
// across midnight and must land in different tables.
TEST_F(SQLUlvoMySQLTest, SingleAndDayTables) {
  SQLUlvo single;
  ASSERT_FALSE(single.Init(Dynamic::Of(conf_)));
  ASSERT_FALSE(
      single.WriteData(base::Context(), BatchOf({Record("o1", "a1", "2024-01-02T10:00:00Z"),
                                                 Record("o2", "a1", "2024-01-02T10:00:00Z")})));
  EXPECT_EQ(db_->SQL("SELECT count(*) FROM vorl_analytics"), "2");

  conf_.TableSharding = true;
  SQLUlvo sharded;
  ASSERT_FALSE(sharded.Init(Dynamic::Of(conf_)));
  ASSERT_FALSE(
      sharded.WriteData(base::Context(), BatchOf({Record("o1", "a1", "2024-01-02T23:59:59Z"),
                                                  Record("o1", "a1", "2024-01-03T00:00:00Z")})));
  EXPECT_EQ(db_->SQL("SELECT count(*) FROM vorl_analytics_20240102"), "1");
  EXPECT_EQ(db_->SQL("SELECT count(*) FROM vorl_analytics_20240103"), "1");
  // information_schema.statistics has one row for each column of an index. The six indexes cover
  // one column each, so six rows mean six indexes.
  EXPECT_EQ(db_->SQL("SELECT count(*) FROM information_schema.statistics WHERE table_schema = "
                     "DATABASE() AND table_name = 'vorl_analytics_20240103' AND index_name LIKE "
                     "'%idx%'"),
            "6");
}

// A server whose version was not read may be MySQL, which has no CREATE
// INDEX ... IF NOT EXISTS: each index is looked up and made without it, by
// the raw and the aggregate writer, and a second writer meeting the made
// indexes, or a creation that loses to another, goes on.
TEST_F(SQLUlvoMySQLTest, IndexesWithoutIfNotExists) {
  conf_.TableSharding = true;
  conf_.Mysql.SkipInitializeWithVersion = true;
  const Batch batch = BatchOf({Record("o1", "a1", "2024-01-05T10:00:00Z")});
  // The second pass uses new writers, which start without any memory of the first and find the
  // tables and indexes already made. Each pass adds one raw row, hence the 2 below.
  for (int i = 0; i < 2; ++i) {
    SQLUlvo w;
    ASSERT_FALSE(w.Init(Dynamic::Of(conf_)));
    ASSERT_FALSE(w.WriteData(base::Context(), batch));
    SQLAggregateUlvoConf aggregate;
    aggregate.SQLConf = conf_;
    SQLAggregateUlvo a;
    ASSERT_FALSE(a.Init(Dynamic::Of(aggregate)));
    ASSERT_FALSE(a.WriteData(base::Context(), batch));
  }
  EXPECT_EQ(db_->SQL("SELECT count(*) FROM vorl_analytics_20240105"), "2");
  EXPECT_EQ(db_->SQL("SELECT count(DISTINCT index_name) FROM information_schema.statistics WHERE "
                     "table_schema = DATABASE() AND table_name = 'vorl_analytics_20240105' AND "
                     "index_name LIKE '%idx%'"),
            "6");
  // One index over four columns gives four rows in statistics, so 4 also shows that the index was
  // not made twice.
  EXPECT_EQ(db_->SQL("SELECT count(*) FROM information_schema.statistics WHERE table_schema = "
                     "DATABASE() AND index_name = 'vorl_aggregated_20240105_idx_dimension'"),
            "4");

  std::shared_ptr<velmar::DB> handle;
  ASSERT_FALSE(OpenVelmarDB(conf_, analytics::logger::Log().WithField("prefix", "test"), &handle));
  // With the version unread, the answer has to be the cautious one, which leaves IF NOT EXISTS out
  // of the statement.
  EXPECT_FALSE(TakesCreateIndexIfNotExists(*handle));
  // Repeats the creation of an existing index, which is what the loser of a race sees. createIndex
  // depends on IsAlreadyExists recognising this error; otherwise a lost race would be reported as
  // a failure.
  base::Error lost =
      handle
          ->Exec(CreateIndexStatement(false, "", "`vorl_analytics_20240105_idx_apikey`",
                                      "`vorl_analytics_20240105`", "`apikey`"))
          ->Error;
  EXPECT_TRUE(IsAlreadyExists(lost)) << lost.Message();
}

// The mysql settings reach the dialect the writers open: column types of
// the raw table, the version read at opening, and the rename forms.
TEST_F(SQLUlvoMySQLTest, MysqlSettingsReachTheDialect) {
  conf_.Mysql.DefaultStringSize = 100;
  conf_.Mysql.DisableDatetimePrecision = true;
  SQLUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(conf_)));
  ASSERT_FALSE(w.WriteData(base::Context(), BatchOf({Record("o1", "a1", "2024-01-02T10:00:00Z")})));
  // Reads the column's type from the server, so the test sees what the settings produced and not
  // just what was requested.
  auto type = [&](const std::string& column) {
    return db_->SQL(
        "SELECT column_type FROM information_schema.columns WHERE table_schema = DATABASE() AND "
        "table_name = 'vorl_analytics' AND column_name = '" +
        column + "'");
  };
  EXPECT_EQ(type("orgid"), "varchar(100)");
  EXPECT_EQ(type("timestamp"), "datetime");
  EXPECT_EQ(db_->SQL("SELECT orgid FROM vorl_analytics"), "o1");

  // The passes depend on each other. The first renames idx_a to idx_b and host to host2; the
  // second renames both back, so it starts from the names the first one left.
  for (bool skip : {false, true}) {
    conf_.Mysql.DontSupportRenameIndex = true;
    conf_.Mysql.DontSupportRenameColumn = true;
    conf_.Mysql.SkipInitializeWithVersion = skip;
    std::shared_ptr<velmar::Dialector> d;
    ASSERT_FALSE(Dialect(conf_, &d));
    // The cast gives access to the settings and the server version. my points into the object d
    // owns, the same one handed to Open, so a version read while opening shows up through it.
    auto* my = dynamic_cast<dialect::mysql::Dialector*>(d.get());
    ASSERT_NE(my, nullptr);
    const dialect::mysql::Config& got = my->Settings();
    EXPECT_EQ(got.DefaultStringSize, 100u);
    EXPECT_TRUE(got.DisableDatetimePrecision);
    EXPECT_TRUE(got.DontSupportRenameIndex);
    EXPECT_TRUE(got.DontSupportRenameColumn);
    EXPECT_EQ(got.SkipInitializeWithVersion, skip);
    velmar::DBPtr handle;
    ASSERT_FALSE(velmar::Open(d, {}, &handle));
    // The version text names MariaDB only when it was read at opening. This expects the test
    // server to be MariaDB; with skip set, the text must not contain the name.
    EXPECT_EQ(my->ServerVersion().find("MariaDB") != std::string::npos, !skip)
        << my->ServerVersion();
    const std::string from = skip ? "idx_b" : "idx_a", to = skip ? "idx_a" : "idx_b";
    // Made in the first pass alone, since the second finds the index under its new name.
    if (!skip) {
      ASSERT_EQ(db_->SQL("CREATE INDEX idx_a ON vorl_analytics (apiid)"), "");
    }
    auto m = handle->Migrator();
    ASSERT_FALSE(m->RenameIndex(velmar::clause::Value("vorl_analytics"), from, to));
    EXPECT_TRUE(m->HasIndex(velmar::clause::Value("vorl_analytics"), to));
    ASSERT_FALSE(m->RenameColumn(velmar::clause::Value("vorl_analytics"), skip ? "host2" : "host",
                                 skip ? "host" : "host2"));
    // The type is checked after the rename because a form that restates the column definition
    // could change it; the length of 100 has to survive both directions.
    EXPECT_EQ(type(skip ? "host" : "host2"), "varchar(100)");
  }
}

TEST_F(SQLUlvoMySQLTest, UptimeRowsWithoutHitsMergeIntoAStoredHour) {
  // The server refuses a division by zero in a write only in strict mode.
  const std::string mode = db_->SQL("SELECT @@GLOBAL.sql_mode");
  ASSERT_NE(mode.find("ERROR_FOR_DIVISION_BY_ZERO"), std::string::npos) << mode;
  ASSERT_NE(mode.find("STRICT_TRANS_TABLES"), std::string::npos) << mode;
  SQLUlvo w(true);
  ASSERT_FALSE(w.Init(Dynamic::Of(conf_)));
  ExpectRowsWithoutHitsMerge(w, [&](const std::string& q) { return db_->SQL(q); });
}

}  // namespace
}  // namespace norq::analytics::ulvos::sqldb
