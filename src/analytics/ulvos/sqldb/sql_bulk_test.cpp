// The SQL writers' slices on the test PostgreSQL and MariaDB: a slice that
// goes out as COPY or through unnest stores, column by column, what the
// ORM's create stores for the same records; and a slice that fails is
// answered as before while the next one is still written.
#include "analytics/ulvos/sqldb/sql_bulk.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "analytics/graph_record.h"
#include "analytics/logger/log.h"
#include "analytics/sql_aggregate.h"
#include "analytics/ulvos/sqldb/sql_aggregate_ulvo.h"
#include "analytics/ulvos/sqldb/sql_support.h"
#include "analytics/ulvos/sqldb/sql_ulvo.h"
#include "analytics/ulvos/sqldb/testing_sql_test.h"
#include "analytics/ulvos/testing_log_capture.h"
#include "velmar/db.h"
#include "velmar/logger/logger.h"

namespace norq::analytics::ulvos::sqldb {
namespace {

using reflect::Dynamic;
using testing::Record;

// Raw records whose texts hold what could break a row or an element apart:
// quotes, tabs, newlines, backslashes, COPY's own markers, control
// characters, non-ASCII text and empty values; times in several zones.
std::vector<AnalyticsRecord> TrickyRecords() {
  std::vector<AnalyticsRecord> out;
  AnalyticsRecord a = Record("o1", "r0", "2024-01-02T23:30:00-05:00");
  a.RawRequest = "GET /a?q=\"x\" HTTP/1.1\r\nHost: h\tv\\w\n\\N\n\\.\n'single' {a,b} (c)";
  a.RawResponse = "\xe6\x97\xa5\xe6\x9c\xac \xc3\xa9 \xf0\x9f\x99\x82 NULL \\x00ff";
  a.Path = "/p\\q\t";
  a.UserAgent = "";
  a.Tags = reflect::Slice<std::string>(std::vector<std::string>{"a,b", "\"q\"", "NULL", ""});
  a.Geo.City.Names = reflect::Map<std::string, std::string>::Empty();
  a.Geo.City.Names.Items()["en"] = "Z\xc3\xbcrich \"x\"";
  a.Geo.Location.Latitude = 0.1 + 0.2;
  a.Geo.Location.Longitude = -1e-300;
  a.Geo.City.GeoNameID = reflect::GoUint{1} << 62;
  EXPECT_FALSE(base::ParseRFC3339("2024-06-30T12:00:00.123456789+05:30", &a.ExpireAt));
  out.push_back(a);
  AnalyticsRecord b = Record("o2", "r1", "2024-01-03T00:00:01Z", -1);
  b.RawRequest = "\x01\x02\x7f\x1b[0m binary-looking \\\\ \\t";
  b.APIKey = "\\N";
  b.Alias = "NULL";
  b.ContentLength = std::numeric_limits<int64_t>::max();
  b.RequestTime = std::numeric_limits<int64_t>::min();
  b.TrackPath = true;
  out.push_back(b);
  out.push_back(AnalyticsRecord());  // every field empty, the zero time
  return out;
}

GraphRecord Graph(const AnalyticsRecord& r) {
  GraphRecord g;
  g.AnalyticsRecord = r;
  g.OperationType = "Query";
  g.Variables = "{\"v\": \"a\\tb\\n\"}";
  g.RootFields = reflect::Slice<std::string>(std::vector<std::string>{"q\"1", "\\"});
  g.Types = reflect::Map<std::string, reflect::Slice<std::string>>::Empty();
  g.Types.Items()["Query"] = reflect::Slice<std::string>(std::vector<std::string>{"a\tb"});
  g.HasErrors = true;
  return g;
}

MCPRecord MCP(const AnalyticsRecord& r) {
  MCPRecord m;
  m.AnalyticsRecord = r;
  m.JSONRPCMethod = "tools/call";
  m.PrimitiveName = "na\tme\n";
  return m;
}

// Aggregate rows with texts to escape and counters to merge.
std::vector<SQLAnalyticsRecordAggregate> AggregateRows() {
  std::vector<SQLAnalyticsRecordAggregate> out;
  for (const char* value : {"a\"b\\c", "\xc3\xa9\t\n", "", "NULL"}) {
    SQLAnalyticsRecordAggregate row;
    row.ID = HexIdentifier(std::string("60o1apiid") + value);
    row.OrgID = "o1";
    row.Dimension = "apiid";
    row.DimensionValue = value;
    row.TimeStamp = 60;
    row.Counter.Hits = 3;
    row.Counter.Success = 2;
    row.Counter.ErrorTotal = 1;
    row.Counter.TotalLatency = 10;
    row.Counter.Latency = 10.0 / 3;
    row.Counter.MaxLatency = 7;
    row.Counter.MinLatency = 1;
    row.Counter.Identifier = value;
    row.Code.Code404 = 1;
    out.push_back(row);
  }
  return out;
}

// The inserter and the ORM's create side by side, on PostgreSQL (Database
// is testing::PgSchema) or MariaDB (testing::MyDatabase).
template <class Database>
class BulkInserterTest : public ::testing::Test {
 protected:
  static constexpr bool kPostgres = std::is_same_v<Database, testing::PgSchema>;

  void SetUp() override {
    if (testing::SkipWithout(kPostgres ? "NORQ_TEST_PG_DSN" : "NORQ_TEST_MYSQL_HOST")) {
      GTEST_SKIP();
    }
    schema_ = std::make_unique<Database>();
    ASSERT_TRUE(schema_->ok());
    SQLConf conf;
    conf.Type = kPostgres ? "postgres" : "mysql";
    conf.ConnectionString = schema_->DSN();
    ASSERT_FALSE(OpenVelmarDB(conf, analytics::logger::Log().WithField("prefix", "test"), &db_));
    // The statements the ORM traces, to tell which form a slice took.
    db_->Config->Logger = velmar::logger::New(
        velmar::logger::NewLineWriter([this](std::string_view line) { traced_ += line; }, ""),
        velmar::logger::Config{.LogLevel = velmar::logger::Info});
    inserter_.Reset(db_);
  }

  // Writes rows into "bulk_t" through the inserter and into "create_t"
  // through the ORM's create, `times` times each, and expects both tables
  // to hold the same rows and the inserter to have used form.
  template <class T>
  void ExpectSameRows(const std::vector<T>& rows, const std::map<std::string, Expr>* assignments,
                      int times, const std::string& form) {
    for (const std::string t : {"bulk_t", "create_t"}) {
      ASSERT_FALSE(db_->Session({})->Table(t)->AutoMigrate({Dynamic::Of(T())}));
      // The test database's own character set may not hold every text.
      if (!kPostgres) {
        ASSERT_EQ(schema_->SQL("ALTER TABLE " + t + " CONVERT TO CHARACTER SET utf8mb4"), "");
      }
    }
    const auto bulkSet =
        assignments ? OnConflictAssignments("bulk_t", "excluded") : std::map<std::string, Expr>{};
    const auto createSet =
        assignments ? OnConflictAssignments("create_t", "excluded") : std::map<std::string, Expr>{};
    for (int i = 0; i < times; ++i) {
      traced_.clear();
      base::Error err =
          inserter_.Insert(base::Context(), "bulk_t", Dynamic::Of(reflect::Slice<T>(rows)),
                           assignments ? &bulkSet : nullptr);
      ASSERT_FALSE(err) << err.Message();
      EXPECT_NE(traced_.find(form), std::string::npos) << traced_.substr(0, 300);
      ASSERT_FALSE(InsertRows(db_, base::Context(), "create_t",
                              Dynamic::Of(reflect::Slice<T>(rows)),
                              assignments ? &createSet : nullptr));
    }
    EXPECT_EQ(schema_->SQL("SELECT count(*) FROM bulk_t"), std::to_string(rows.size()));
    EXPECT_EQ(schema_->SQL("SELECT count(*) FROM ((SELECT * FROM bulk_t EXCEPT ALL SELECT * FROM "
                           "create_t) UNION ALL (SELECT * FROM create_t EXCEPT ALL SELECT * "
                           "FROM bulk_t)) d"),
              "0");
  }

  std::unique_ptr<Database> schema_;
  std::shared_ptr<velmar::DB> db_;
  BulkInserter inserter_;
  std::string traced_;
};

using BulkInserterPgTest = BulkInserterTest<testing::PgSchema>;
using BulkInserterMyTest = BulkInserterTest<testing::MyDatabase>;

TEST_F(BulkInserterPgTest, RawRecordsGoOutAsCopyAndStoreWhatCreateStores) {
  const auto records = TrickyRecords();
  ExpectSameRows(records, nullptr, 1, "COPY \"bulk_t\"");
  // The texts arrive whole, not only equal between both ways.
  EXPECT_EQ(schema_->SQL("SELECT rawrequest FROM bulk_t WHERE apiid = 'r0'"),
            records[0].RawRequest);
  EXPECT_EQ(schema_->SQL("SELECT apikey || '|' || alias FROM bulk_t WHERE apiid = 'r1'"),
            "\\N|NULL");
  EXPECT_EQ(schema_->SQL("SELECT to_char(timestamp AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI') "
                         "FROM bulk_t WHERE apiid = 'r0'"),
            "2024-01-03 04:30");
}

TEST_F(BulkInserterPgTest, GraphQLAndMCPRecordsStoreWhatCreateStores) {
  std::vector<GraphRecord> graph;
  std::vector<MCPRecord> mcp;
  for (const auto& r : TrickyRecords()) {
    graph.push_back(Graph(r));
    mcp.push_back(MCP(r));
  }
  {
    SCOPED_TRACE("graph");
    ExpectSameRows(graph, nullptr, 1, "COPY \"bulk_t\"");
  }
  ASSERT_EQ(schema_->SQL("DROP TABLE bulk_t, create_t"), "");
  {
    SCOPED_TRACE("mcp");
    ExpectSameRows(mcp, nullptr, 1, "COPY \"bulk_t\"");
  }
}

TEST_F(BulkInserterPgTest, UpsertsGoThroughUnnestAndMergeAsCreateMerges) {
  const auto rows = AggregateRows();
  const auto marker = OnConflictAssignments("x", "excluded");
  // The second round meets every row again: the conflict assignments run.
  ExpectSameRows(rows, &marker, 2, "unnest(");
  EXPECT_EQ(schema_->SQL("SELECT counter_hits || '/' || code_404 || '/' || counter_min_latency "
                         "FROM bulk_t WHERE dimension_value = 'NULL'"),
            "6/2/1");
}

TEST_F(BulkInserterPgTest, ATableWhoseColumnsDifferTakesTheORMsCreate) {
  ASSERT_FALSE(db_->Session({})->Table("bulk_t")->AutoMigrate({Dynamic::Of(AnalyticsRecord())}));
  // A column made numeric no longer takes the int8 values without a cast;
  // one dropped makes the table lack a column of the rows.
  ASSERT_EQ(schema_->SQL("ALTER TABLE bulk_t ALTER COLUMN requesttime TYPE numeric"), "");
  ASSERT_FALSE(inserter_.Insert(base::Context(), "bulk_t",
                                Dynamic::Of(reflect::Slice<AnalyticsRecord>(TrickyRecords())),
                                nullptr));
  EXPECT_NE(traced_.find("unnest("), std::string::npos);
  ASSERT_EQ(schema_->SQL("ALTER TABLE bulk_t DROP COLUMN alias"), "");
  // The layout read before no longer holds: the slice fails with the
  // database's own error, and the next one, which reads the layout anew,
  // goes through the ORM's create and meets the same error.
  for (const char* way : {"unnest(", "INSERT INTO \"bulk_t\" (\"method\""}) {
    SCOPED_TRACE(way);
    traced_.clear();
    base::Error err =
        inserter_.Insert(base::Context(), "bulk_t",
                         Dynamic::Of(reflect::Slice<AnalyticsRecord>(TrickyRecords())), nullptr);
    ASSERT_TRUE(err);
    EXPECT_NE(err.Message().find("column \"alias\" of relation \"bulk_t\" does not exist"),
              std::string::npos)
        << err.Message();
    EXPECT_NE(traced_.find(way), std::string::npos) << traced_.substr(0, 300);
  }
}

TEST_F(BulkInserterMyTest, RecordsGoOutAsOneInsertAndStoreWhatCreateStores) {
  const auto records = TrickyRecords();
  std::vector<GraphRecord> graph;
  std::vector<MCPRecord> mcp;
  for (const auto& r : records) {
    graph.push_back(Graph(r));
    mcp.push_back(MCP(r));
  }
  {
    SCOPED_TRACE("raw");
    ExpectSameRows(records, nullptr, 1, "INSERT INTO `bulk_t` (`method`");
  }
  // The texts arrive whole, and instants in UTC, as the driver writes them.
  EXPECT_EQ(schema_->SQL("SELECT rawrequest FROM bulk_t WHERE apiid = 'r0'"),
            records[0].RawRequest);
  EXPECT_EQ(schema_->SQL("SELECT concat(apikey, '|', alias) FROM bulk_t WHERE apiid = 'r1'"),
            "\\N|NULL");
  EXPECT_EQ(schema_->SQL("SELECT date_format(timestamp, '%Y-%m-%d %H:%i') FROM bulk_t "
                         "WHERE apiid = 'r0'"),
            "2024-01-03 04:30");
  ASSERT_EQ(schema_->SQL("DROP TABLE bulk_t, create_t"), "");
  {
    SCOPED_TRACE("graph");
    ExpectSameRows(graph, nullptr, 1, "INSERT INTO `bulk_t`");
  }
  ASSERT_EQ(schema_->SQL("DROP TABLE bulk_t, create_t"), "");
  {
    SCOPED_TRACE("mcp");
    ExpectSameRows(mcp, nullptr, 1, "INSERT INTO `bulk_t`");
  }
}

TEST_F(BulkInserterMyTest, UpsertsMergeAsCreateMerges) {
  const auto rows = AggregateRows();
  const auto marker = OnConflictAssignments("x", "excluded");
  ExpectSameRows(rows, &marker, 2, "ON DUPLICATE KEY UPDATE");
  EXPECT_EQ(schema_->SQL("SELECT concat(counter_hits, '/', code_404, '/', counter_min_latency) "
                         "FROM bulk_t WHERE dimension_value = 'NULL'"),
            "6/2/1");
}

class FailingSliceTest : public ::testing::Test {
 protected:
  static std::vector<AnalyticsRecord> ThreeRecords() {
    return {Record("o1", "a1", "2024-01-02T10:00:00Z"), Record("o1", "a2", "2024-01-02T10:00:00Z"),
            Record("o1", "a3", "2024-01-02T10:00:00Z")};
  }
  static Batch BatchOf(const std::vector<AnalyticsRecord>& records) {
    Batch b;
    for (const auto& r : records) b.push_back(Dynamic::Of(r));
    return b;
  }
  // An upsert slice that meets a dropped table is answered the server's
  // error and logged; once the table is made anew it is written again, its
  // layout read afresh. sql runs a statement on the writer's database.
  static void ExpectUpsertFailureThenTableMadeAnew(
      const std::string& type, const std::string& dsn,
      const std::function<std::string(const std::string&)>& sql, const std::string& missing) {
    SQLAggregateUlvoConf conf;
    conf.SQLConf.Type = type;
    conf.SQLConf.ConnectionString = dsn;
    conf.SQLConf.BatchSize = 1;
    conf.OmitIndexCreation = true;
    SQLAggregateUlvo w;
    ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
    ASSERT_FALSE(w.WriteData(base::Context(), BatchOf(ThreeRecords())));
    ASSERT_EQ(sql("DROP TABLE vorl_aggregated"), "");
    testing::LogCapture logs;
    base::Error err = w.WriteData(base::Context(), BatchOf(ThreeRecords()));
    ASSERT_TRUE(err);
    EXPECT_NE(err.Message().find(missing), std::string::npos) << err.Message();
    EXPECT_TRUE(logs.Has("error writing aggregated records into vorl_aggregated:"));
    SQLAggregateUlvo again;
    ASSERT_FALSE(again.Init(Dynamic::Of(conf)));
    EXPECT_FALSE(w.WriteData(base::Context(), BatchOf(ThreeRecords())));
    EXPECT_EQ(sql("SELECT counter_hits FROM vorl_aggregated WHERE dimension_value = 'total'"), "3");
  }
};

TEST_F(FailingSliceTest, PostgreSQLRawSliceFailsAloneAndTheNextIsWritten) {
  if (testing::SkipWithout("NORQ_TEST_PG_DSN")) GTEST_SKIP();
  testing::PgSchema schema;
  ASSERT_TRUE(schema.ok());
  SQLConf conf;
  conf.Type = "postgres";
  conf.ConnectionString = schema.DSN();
  conf.BatchSize = 1;
  SQLUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
  auto records = ThreeRecords();
  records[1].RawRequest = std::string("nul\0inside", 10);
  testing::LogCapture logs;
  base::Error err = w.WriteData(base::Context(), BatchOf(records));
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("invalid byte sequence for encoding \"UTF8\": 0x00"),
            std::string::npos)
      << err.Message();
  EXPECT_TRUE(logs.Has("0x00"));
  EXPECT_EQ(schema.SQL("SELECT string_agg(apiid, ',' ORDER BY apiid) FROM vorl_analytics"),
            "a1,a3");
  // A table dropped under the writer fails with the database's error; made
  // anew, it is written again.
  ASSERT_EQ(schema.SQL("DROP TABLE vorl_analytics"), "");
  err = w.WriteData(base::Context(), BatchOf(ThreeRecords()));
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("relation \"vorl_analytics\" does not exist"), std::string::npos)
      << err.Message();
  SQLUlvo again;
  ASSERT_FALSE(again.Init(Dynamic::Of(conf)));
  EXPECT_FALSE(w.WriteData(base::Context(), BatchOf(ThreeRecords())));
  EXPECT_EQ(schema.SQL("SELECT count(*) FROM vorl_analytics"), "3");
}

TEST_F(FailingSliceTest, PostgreSQLUpsertFailureIsReturnedAndLaterSlicesWait) {
  if (testing::SkipWithout("NORQ_TEST_PG_DSN")) GTEST_SKIP();
  testing::PgSchema schema;
  ASSERT_TRUE(schema.ok());
  ExpectUpsertFailureThenTableMadeAnew(
      "postgres", schema.DSN(), [&](const std::string& q) { return schema.SQL(q); },
      "relation \"vorl_aggregated\" does not exist");
}

TEST_F(FailingSliceTest, MariaDBUpsertFailureIsReturnedAndTheTableMadeAnewIsWritten) {
  if (testing::SkipWithout("NORQ_TEST_MYSQL_HOST")) GTEST_SKIP();
  testing::MyDatabase db;
  ASSERT_TRUE(db.ok());
  ExpectUpsertFailureThenTableMadeAnew(
      "mysql", db.DSN(), [&](const std::string& q) { return db.SQL(q); },
      "vorl_aggregated' doesn't exist");
}

TEST_F(FailingSliceTest, MariaDBStrictModeFailsOneSliceAndTheNextIsWritten) {
  if (testing::SkipWithout("NORQ_TEST_MYSQL_HOST")) GTEST_SKIP();
  testing::MyDatabase db;
  ASSERT_TRUE(db.ok());
  SQLConf conf;
  conf.Type = "mysql";
  conf.ConnectionString = db.DSN();
  conf.BatchSize = 1;
  SQLUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
  ASSERT_EQ(db.SQL("ALTER TABLE vorl_analytics MODIFY path varchar(4)"), "");
  auto records = ThreeRecords();
  records[1].Path = "/much-too-long";
  testing::LogCapture logs;
  base::Error err = w.WriteData(base::Context(), BatchOf(records));
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("Data too long for column 'path'"), std::string::npos)
      << err.Message();
  EXPECT_TRUE(logs.Has("Data too long for column 'path'"));
  EXPECT_EQ(db.SQL("SELECT group_concat(apiid ORDER BY apiid) FROM vorl_analytics"), "a1,a3");
}

// A writer at its default level runs the ORM at warn, which prints every
// failing statement (and every slow one). Those lines carry the
// placeholders, never the values: a raw request holds the caller's
// Authorization header, and raw rows and aggregates the API key. At debug
// the operator asked for every statement with its values. The raw and the
// aggregate writer of each dialect, with the database refusing the write;
// PostgreSQL's raw slice goes out as COPY, whose line has no values at any
// level.
TEST(StatementLinesTest, CarryValuesOnlyAtDebug) {
  constexpr char kSecret[] = "s3cr3t-key";
  struct Dialect {
    const char* type;
    const char* env;
    const char* refusal;
  } dialects[] = {
      {"postgres", "NORQ_TEST_PG_DSN", "violates check constraint \"ormlog_refuse\""},
      {"mysql", "NORQ_TEST_MYSQL_HOST", "CONSTRAINT `ormlog_refuse` failed"},
  };
  for (const Dialect& d : dialects) {
    if (testing::SkipWithout(d.env)) continue;
    const bool pg = std::string(d.type) == "postgres";
    for (const char* level : {"info", "debug"}) {
      for (const char* table : {"vorl_analytics", "vorl_aggregated"}) {
        SCOPED_TRACE(std::string(d.type) + " " + level + " " + table);
        std::unique_ptr<testing::PgSchema> schema;
        std::unique_ptr<testing::MyDatabase> my;
        std::function<std::string(const std::string&)> sql;
        SQLConf conf;
        conf.Type = d.type;
        conf.LogLevel = level;
        if (pg) {
          schema = std::make_unique<testing::PgSchema>();
          ASSERT_TRUE(schema->ok());
          conf.ConnectionString = schema->DSN();
          sql = [&](const std::string& q) { return schema->SQL(q); };
        } else {
          my = std::make_unique<testing::MyDatabase>();
          ASSERT_TRUE(my->ok());
          conf.ConnectionString = my->DSN();
          sql = [&](const std::string& q) { return my->SQL(q); };
        }
        const bool raw = std::string(table) == "vorl_analytics";
        std::unique_ptr<Ulvo> w;
        if (raw) {
          w = std::make_unique<SQLUlvo>();
          ASSERT_FALSE(w->Init(Dynamic::Of(conf)));
        } else {
          SQLAggregateUlvoConf agg;
          agg.SQLConf = conf;
          agg.OmitIndexCreation = true;
          w = std::make_unique<SQLAggregateUlvo>();
          ASSERT_FALSE(w->Init(Dynamic::Of(agg)));
        }
        ASSERT_EQ(sql(std::string("ALTER TABLE ") + table +
                      " ADD CONSTRAINT ormlog_refuse CHECK (false)" + (pg ? " NOT VALID" : "")),
                  "");
        AnalyticsRecord r = Record("o1", "a1", "2024-01-02T10:00:00Z");
        r.APIKey = kSecret;
        r.RawRequest = std::string("GET / HTTP/1.1\r\nAuthorization: Bearer ") + kSecret;
        testing::LogCapture logs;
        ::testing::internal::CaptureStdout();
        base::Error err = w->WriteData(base::Context(), {Dynamic::Of(r)});
        const std::string statements = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(err);
        EXPECT_NE(statements.find(d.refusal), std::string::npos) << statements;
        const bool valuesShown = std::string(level) == "debug" && !(pg && raw);
        EXPECT_EQ(statements.find(kSecret) != std::string::npos, valuesShown) << statements;
        EXPECT_FALSE(logs.Has(kSecret)) << logs.Text();
        EXPECT_EQ(err.Message().find(kSecret), std::string::npos) << err.Message();
      }
    }
  }
}

}  // namespace
}  // namespace norq::analytics::ulvos::sqldb
