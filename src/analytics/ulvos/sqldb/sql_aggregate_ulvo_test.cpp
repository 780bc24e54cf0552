/*
 * Runs the classic aggregate writer against real PostgreSQL and MySQL servers and reads the stored
 * rows back with plain SQL. Each test fills a configuration in its fixture, calls Init, writes
 * small batches built by the helpers below and compares sums, averages, indexes or storage
 * options. Tests that alter the table or watch its locks first wait for the background index
 * build. Without the environment variable of a server, its tests are skipped.
 */
#include "analytics/ulvos/sqldb/sql_aggregate_ulvo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "analytics/ulvos/sqldb/testing_sql_test.h"
#include "analytics/ulvos/testing_log_capture.h"

namespace norq::analytics::ulvos::sqldb {
namespace {

using reflect::Dynamic;
using testing::Record;

// Wraps each record in a Dynamic, the form in which WriteData looks for records.
Batch AggregateBatch(const std::vector<AnalyticsRecord>& records) {
  Batch b;
  for (const auto& r : records) b.push_back(Dynamic::Of(r));
  return b;
}

// Code -1 gives a record that adds bytes but counts no hit, so its aggregate has nothing to divide
// an average by.
AnalyticsRecord NetworkOnly(const std::string& org, const std::string& t) {
  AnalyticsRecord r = Record(org, "a1", t, -1);
  r.Network.BytesIn = 100;
  return r;
}

// The time is fixed, so with one minute buckets all these records fall into the same bucket and
// differ only in API, code and timings.
AnalyticsRecord Timed(const std::string& api, int64_t code, int64_t requestTime, int64_t latency,
                      int64_t upstream) {
  AnalyticsRecord r = Record("o1", api, "2024-01-02T10:00:10Z", code);
  r.RequestTime = requestTime;
  r.Latency.Total = latency;
  r.Latency.Upstream = upstream;
  return r;
}

AnalyticsRecord NetworkOnlyFor(const std::string& api) {
  AnalyticsRecord r = Timed(api, -1, 0, 0, 0);
  r.Network.BytesIn = 100;
  return r;
}

// Two batches into one minute bucket: the averages of every row must come
// from the stored row as it was before the upsert, on either database.
// API a2 never has a hit, a3 has none in the first batch.
void WriteTwoBatches(SQLAggregateUlvo& w) {
  // After this batch a1 holds 2 hits with averages of 20 for request time, 15 for latency and 10
  // for upstream, while a2 and a3 are stored with 0 hits.
  ASSERT_FALSE(w.WriteData(
      base::Context(), AggregateBatch({Timed("a1", 200, 10, 10, 8), Timed("a1", 500, 30, 20, 12),
                                       NetworkOnlyFor("a2"), NetworkOnlyFor("a3")})));
  // Here a1 gains a third hit, a3 gets its first on top of a stored row without hits, and a2
  // merges two rows that both have none.
  ASSERT_FALSE(w.WriteData(base::Context(),
                           AggregateBatch({Timed("a1", 200, 50, 60, 40), Timed("a3", 200, 20, 6, 4),
                                           NetworkOnlyFor("a2")})));
}

// Rows after WriteTwoBatches, worked out by hand: hits, request time,
// latency and upstream latency averages, minimum latency.
void ExpectAveragesAfterTwoBatches(const std::function<std::string(const std::string&)>& sql) {
  // For a1 the latency is (10 + 20 + 60) / 3 = 30 and the upstream latency (8 + 12 + 40) / 3 = 20.
  // The total row has 4 hits, so its request time is (10 + 30 + 50 + 20) / 4 = 27.5. The minimum
  // of a3 is 6 and not 0, because its earlier row had no hit to take a minimum from.
  const std::pair<const char*, const char*> rows[] = {
      {"a1", "3,30,30,20,10"},
      {"a2", "0,0,0,0,0"},
      {"a3", "1,20,6,4,6"},
      {"total", "4,27.5,24,16,6"},
  };
  for (const auto& [value, want] : rows) {
    EXPECT_EQ(sql("SELECT concat_ws(',', counter_hits, counter_request_time, counter_latency, "
                  "counter_upstream_latency, counter_min_latency) FROM vorl_aggregated WHERE "
                  "org_id = 'o1' AND dimension_value = '" +
                  std::string(value) + "'"),
              want)
        << value;
  }
}

// Gives each test its own schema, so that the fixed table name vorl_aggregated does not clash
// between tests. Tests change conf_ before they call Init.
class SQLAggregateUlvoPgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and the test body is not run, so schema_ is not used while it
    // is null.
    if (testing::SkipWithout("NORQ_TEST_PG_DSN")) GTEST_SKIP();
    schema_ = std::make_unique<testing::PgSchema>();
    ASSERT_TRUE(schema_->ok());
    conf_.SQLConf.Type = "postgres";
    conf_.SQLConf.ConnectionString = schema_->DSN();
    conf_.StoreAnalyticsPerMinute = true;
  }
  // Joins the hits of the matching rows in order of organisation, as in "4,2". An organisation
  // with two rows would add an extra number, so the result also shows whether batches merged into
  // one row.
  std::string Hits(const std::string& table, const std::string& where) {
    return schema_->SQL("SELECT string_agg(counter_hits::text, ',' ORDER BY org_id) FROM " + table +
                        " WHERE " + where);
  }
  // Gives "t" for a valid index, "f" for an INVALID one and an empty text when there is none. The
  // schema condition keeps out indexes of the same name in other schemas.
  std::string IndexValid(const std::string& table) {
    return schema_->SQL(
        "SELECT i.indisvalid FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid WHERE "
        "c.relname = '" +
        table +
        "_idx_dimension' AND c.relnamespace = "
        "current_schema()::regnamespace");
  }

  std::unique_ptr<testing::PgSchema> schema_;
  SQLAggregateUlvoConf conf_;
};

TEST_F(SQLAggregateUlvoPgTest, BatchesSumIntoOneRowPerDimensionValue) {
  SQLAggregateUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(conf_)));
  ASSERT_TRUE(w.WaitBackgroundIndex(std::chrono::seconds(30)));
  EXPECT_EQ(IndexValid("vorl_aggregated"), "t");
  // The first two records share a minute and an organisation, so one batch gives o1 2 hits and o2
  // 1; written twice that makes "4,2".
  auto batch = AggregateBatch({Record("o1", "a1", "2024-01-02T10:00:10Z"),
                               Record("o1", "a1", "2024-01-02T10:00:20Z", 404),
                               Record("o2", "a1", "2024-01-02T10:00:30Z")});
  ASSERT_FALSE(w.WriteData(base::Context(), batch));
  ASSERT_FALSE(w.WriteData(base::Context(), batch));
  EXPECT_EQ(Hits("vorl_aggregated", "dimension = 'apiid' AND dimension_value = 'a1'"), "4,2");
  // Counts double with the second batch, but the latency is an average and stays at 10.
  EXPECT_EQ(schema_->SQL("SELECT code_404 || ',' || counter_error || ',' || counter_latency FROM "
                         "vorl_aggregated WHERE org_id = 'o1' AND dimension_value = 'total'"),
            "2,2,10");
}

// Covers the merges in which one or both sides have 0 hits. The three network batches add up to
// 300 bytes, and the single real hit has to set the latency and its minimum to 10.
TEST_F(SQLAggregateUlvoPgTest, ZeroHitAggregatesMerge) {
  SQLAggregateUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(conf_)));
  auto network = AggregateBatch({NetworkOnly("o1", "2024-01-02T10:00:10Z")});
  ASSERT_FALSE(w.WriteData(base::Context(), network));
  ASSERT_FALSE(w.WriteData(base::Context(), network));
  ASSERT_FALSE(
      w.WriteData(base::Context(), AggregateBatch({Record("o1", "a1", "2024-01-02T10:00:40Z")})));
  // A batch without hits on top of a row that has one must leave the average and the minimum as
  // they are.
  ASSERT_FALSE(w.WriteData(base::Context(), network));
  EXPECT_EQ(schema_->SQL("SELECT counter_hits || ',' || counter_bytes_in || ',' || "
                         "counter_min_latency || ',' || counter_latency FROM vorl_aggregated WHERE "
                         "org_id = 'o1' AND dimension_value = 'total'"),
            "1,300,10,10");
}

TEST_F(SQLAggregateUlvoPgTest, AveragesOverBothBatches) {
  SQLAggregateUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(conf_)));
  WriteTwoBatches(w);
  ExpectAveragesAfterTwoBatches([&](const std::string& q) { return schema_->SQL(q); });
}

TEST_F(SQLAggregateUlvoPgTest, FailedUpsertIsReturnedAfterEarlierOrganisations) {
  SQLAggregateUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(conf_)));
  // The background index build would hold up the table change.
  ASSERT_TRUE(w.WaitBackgroundIndex(std::chrono::seconds(30)));
  // The constraint makes the database refuse the rows of o2 only, so the upsert of o1 passes and
  // the next one fails.
  ASSERT_EQ(schema_->SQL("ALTER TABLE vorl_aggregated ADD CONSTRAINT no_o2 CHECK (org_id <> 'o2')"),
            "");
  testing::LogCapture logs;
  base::Error err =
      w.WriteData(base::Context(), AggregateBatch({Record("o1", "a1", "2024-01-02T10:00:10Z"),
                                                   Record("o2", "a1", "2024-01-02T10:00:10Z")}));
  ASSERT_TRUE(err);
  EXPECT_TRUE(logs.Has("error writing aggregated records into vorl_aggregated:"));
  // Each organisation is upserted on its own, so the rows of o1 stay stored although the write as
  // a whole returned an error.
  EXPECT_EQ(schema_->SQL("SELECT string_agg(DISTINCT org_id, ',') FROM vorl_aggregated"), "o1");
  AnalyticsRecordAggregate ag;
  // A table name with a quote in it has to come back as an error.
  EXPECT_TRUE(w.DoAggregatedWriting(base::Context(), "vorl_aggregated\"; DROP", "o1", ag));
}

TEST_F(SQLAggregateUlvoPgTest, DayTablesGetTheirIndexInTheForeground) {
  conf_.SQLConf.TableSharding = true;
  conf_.StoreAnalyticsPerMinute = false;
  SQLAggregateUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(conf_)));
  // With table sharding Init returns before it makes the single table, so to_regclass finds
  // nothing.
  EXPECT_EQ(schema_->SQL("SELECT to_regclass('vorl_aggregated') IS NULL"), "t");
  std::vector<std::thread> threads;
  std::vector<base::Error> errs(3);
  // Three writers meet on two day tables that do not exist yet; none may fail because another one
  // made the table or the index first.
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&, i] {
      // errs has its full size before the threads start, so each one writes to its own element
      // without a lock.
      errs[i] = w.WriteData(base::Context(),
                            AggregateBatch({Record("o1", "a1", "2024-03-01T23:59:00Z"),
                                            Record("o1", "a1", "2024-03-02T00:00:30Z")}));
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& err : errs) EXPECT_FALSE(err) << err.Message();
  // Each batch holds one record per day, so three writers give 3 hits in each day table.
  EXPECT_EQ(Hits("vorl_aggregated_20240301", "dimension_value = 'total'"), "3");
  EXPECT_EQ(Hits("vorl_aggregated_20240302", "dimension_value = 'total'"), "3");
  // There is no wait before this check, because the index of a day table is built inside the
  // write.
  EXPECT_EQ(IndexValid("vorl_aggregated_20240302"), "t");
}

// The aggregate table leaves half of each page to the updates of later
// batches, whether Init makes it, finds it made by the migration, or a
// write makes it as a day table; a fill factor an operator set is kept.
TEST_F(SQLAggregateUlvoPgTest, TablesLeaveRoomOnTheirPagesForUpdates) {
  {
    // Leaving the block destroys the writer, and its indexer then waits for the background build,
    // so the ALTER TABLE below does not meet a build still running.
    SQLAggregateUlvo w;
    ASSERT_FALSE(w.Init(Dynamic::Of(conf_)));
    EXPECT_EQ(schema_->StorageOptions("vorl_aggregated"), "fillfactor=50");
  }
  ASSERT_EQ(schema_->SQL("ALTER TABLE vorl_aggregated SET (fillfactor = 80)"), "");
  {
    SQLAggregateUlvo w;
    // Init tries to leave room for updates on a table that already exists too, so this run shows
    // that the 80 is not overwritten.
    ASSERT_FALSE(w.Init(Dynamic::Of(conf_)));
    EXPECT_EQ(schema_->StorageOptions("vorl_aggregated"), "fillfactor=80");
  }
  conf_.SQLConf.TableSharding = true;
  SQLAggregateUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(conf_)));
  // The day table is made by this write and not by Init, which takes the other path to the fill
  // factor.
  ASSERT_FALSE(
      w.WriteData(base::Context(), AggregateBatch({Record("o1", "a1", "2024-03-01T23:59:00Z")})));
  EXPECT_EQ(schema_->StorageOptions("vorl_aggregated_20240301"), "fillfactor=50");
}

// Batches of one organisation written at once meet on the same rows: they
// take turns in the writer, so no statement of the writer's connections
// waits on PostgreSQL's row locks, and every batch is summed in.
TEST_F(SQLAggregateUlvoPgTest, ConcurrentBatchesOfOneOrganisationTakeTurns) {
  // The process id keeps other runs on the same server out of the count. The monitor queries
  // through schema_, whose connection does not carry this name, so it does not count itself.
  const std::string app = "lanes_" + std::to_string(::getpid());
  conf_.SQLConf.ConnectionString = schema_->DSN("-c application_name=" + app);
  SQLAggregateUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(conf_)));
  // An index build takes locks and waits for them too, which would show up in the samples.
  ASSERT_TRUE(w.WaitBackgroundIndex(std::chrono::seconds(30)));
  std::vector<AnalyticsRecord> records;
  // The 200 keys give each batch many rows of the same organisation, so batches running side by
  // side would have many rows to collide on.
  for (int i = 0; i < 200; ++i) {
    records.push_back(Record("o1", "a1", "2024-01-02T10:00:10Z"));
    records.back().APIKey = "key-" + std::to_string(i);
  }
  const Batch batch = AggregateBatch(records);
  constexpr int kWriters = 8, kBatches = 10;
  std::atomic<bool> done{false};
  std::atomic<int> lockWaits{0}, samples{0};
  // While the writers run, only this thread uses schema_; the main thread queries through it again
  // after the join.
  std::thread monitor([&] {
    while (!done) {
      const std::string n =
          schema_->SQL("SELECT count(*) FROM pg_stat_activity WHERE application_name = '" + app +
                       "' AND wait_event_type = 'Lock'");
      // Whatever is not "0" counts as a wait, including the text of a failed query, so a broken
      // monitor makes the test fail instead of pass.
      if (n != "0") ++lockWaits;
      ++samples;
    }
  });
  std::vector<std::thread> writers;
  std::vector<base::Error> errs(kWriters);
  for (int t = 0; t < kWriters; ++t) {
    writers.emplace_back([&, t] {
      for (int b = 0; b < kBatches && !errs[t]; ++b) errs[t] = w.WriteData(base::Context(), batch);
    });
  }
  for (auto& th : writers) th.join();
  // Set only after the writers have been joined, so that sampling lasts for the whole time they
  // write.
  done = true;
  monitor.join();
  for (const auto& err : errs) EXPECT_FALSE(err) << err.Message();
  // Without at least one sample, a count of 0 lock waits would prove nothing.
  EXPECT_GT(samples.load(), 0);
  EXPECT_EQ(lockWaits.load(), 0);
  // 8 writers with 10 batches of 200 records make 16000 hits for the API, and each key occurs once
  // per batch, which makes 80.
  EXPECT_EQ(Hits("vorl_aggregated", "dimension = 'apiid' AND dimension_value = 'a1'"),
            std::to_string(kWriters * kBatches * 200));
  EXPECT_EQ(Hits("vorl_aggregated", "dimension = 'apikeys' AND dimension_value = 'key-7'"),
            std::to_string(kWriters * kBatches));
}

TEST_F(SQLAggregateUlvoPgTest, OmittedIndex) {
  conf_.OmitIndexCreation = true;
  SQLAggregateUlvo w;
  testing::LogCapture logs;
  ASSERT_FALSE(w.Init(Dynamic::Of(conf_)));
  EXPECT_TRUE(logs.Has("omit_index_creation set to true, omitting index creation.."));
  // The empty text means that no index exists, not even an INVALID one.
  EXPECT_EQ(IndexValid("vorl_aggregated"), "");
}

// A CONCURRENTLY build that failed leaves an INVALID index; one that could
// not start leaves none. Both are built again.
TEST_F(SQLAggregateUlvoPgTest, BackgroundIndexIsRetried) {
  {
    // This writer makes the table but no index, which leaves the index name free for the failing
    // build below.
    SQLAggregateUlvo first;
    conf_.OmitIndexCreation = true;
    ASSERT_FALSE(first.Init(Dynamic::Of(conf_)));
  }
  conf_.OmitIndexCreation = false;
  // Both rows agree in all four indexed columns and differ only in id, so a unique index over
  // those columns cannot be built.
  ASSERT_EQ(
      schema_->SQL("INSERT INTO vorl_aggregated (id, dimension, timestamp, org_id, "
                   "dimension_value) VALUES ('x1', 'd', 1, 'o', 'v'), ('x2', 'd', 1, 'o', 'v')"),
      "");
  // The build fails on the duplicate rows and leaves an INVALID index under the very name the
  // writer uses.
  EXPECT_NE(schema_->SQL("CREATE UNIQUE INDEX CONCURRENTLY vorl_aggregated_idx_dimension ON "
                         "vorl_aggregated (dimension, timestamp, org_id, dimension_value)"),
            "");
  ASSERT_EQ(IndexValid("vorl_aggregated"), "f");
  {
    SQLAggregateUlvo w;
    ASSERT_FALSE(w.Init(Dynamic::Of(conf_)));
    ASSERT_TRUE(w.WaitBackgroundIndex(std::chrono::seconds(30)));
    // The writer has to replace the leftover, as the name alone would make the index look present.
    // Its own index accepts the duplicate rows.
    EXPECT_EQ(IndexValid("vorl_aggregated"), "t");
  }

  // The build cannot take its lock in time: it fails in the background,
  // and the next write builds it.
  ASSERT_EQ(schema_->SQL("DROP INDEX vorl_aggregated_idx_dimension"), "");
  testing::PgSchema* schema = schema_.get();
  // The lock needs a connection of its own, because it lasts only as long as the transaction
  // opened on it.
  PGconn* locker = PQconnectdb(testing::Env("NORQ_TEST_PG_DSN").c_str());
  PQclear(PQexec(locker, ("SET search_path TO " + schema->Name()).c_str()));
  PQclear(PQexec(locker, "BEGIN"));
  PQclear(PQexec(locker, "LOCK TABLE vorl_aggregated IN ACCESS EXCLUSIVE MODE"));
  // PostgreSQL reads the number as milliseconds. It applies to the writer's connections, so the
  // build gives up after 300 ms instead of waiting for the locker.
  conf_.SQLConf.ConnectionString = schema_->DSN("-c lock_timeout=300");
  SQLAggregateUlvo w;
  testing::LogCapture logs;
  ASSERT_FALSE(w.Init(Dynamic::Of(conf_)));
  // The lock is released only after this wait, so the background build has no chance to succeed in
  // between.
  EXPECT_FALSE(w.WaitBackgroundIndex(std::chrono::seconds(10)));
  PQclear(PQexec(locker, "ROLLBACK"));
  PQfinish(locker);
  EXPECT_TRUE(logs.Has("error creating index for table vorl_aggregated : ")) << logs.Text();
  // Each write tries the build again. A CONCURRENTLY build also waits for
  // every older snapshot of the database, which other suites' long
  // statements may hold past the lock time-out: a busy server may need a
  // few writes.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Before it writes, each pass retries the failed index in the foreground through
  // beforeSingleTable, so its validity can be read as soon as WriteData returns.
  do {
    ASSERT_FALSE(
        w.WriteData(base::Context(), AggregateBatch({Record("o1", "a1", "2024-01-02T10:00:10Z")})));
  } while (IndexValid("vorl_aggregated") != "t" && std::chrono::steady_clock::now() < until);
  EXPECT_EQ(IndexValid("vorl_aggregated"), "t");
}

// The MySQL counterpart of the fixture above: a database for each test, and one minute buckets.
class SQLAggregateUlvoMySQLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::SkipWithout("NORQ_TEST_MYSQL_HOST")) GTEST_SKIP();
    db_ = std::make_unique<testing::MyDatabase>();
    ASSERT_TRUE(db_->ok());
    conf_.SQLConf.Type = "mysql";
    conf_.SQLConf.ConnectionString = db_->DSN();
    conf_.StoreAnalyticsPerMinute = true;
  }
  std::unique_ptr<testing::MyDatabase> db_;
  SQLAggregateUlvoConf conf_;
};

TEST_F(SQLAggregateUlvoMySQLTest, BatchesSumAndDayTables) {
  SQLAggregateUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(conf_)));
  // Only the first record counts as a hit, so writing the batch twice gives 2 and not 4.
  auto batch = AggregateBatch(
      {Record("o1", "a1", "2024-01-02T10:00:10Z"), NetworkOnly("o1", "2024-01-02T10:00:20Z")});
  ASSERT_FALSE(w.WriteData(base::Context(), batch));
  ASSERT_FALSE(w.WriteData(base::Context(), batch));
  EXPECT_EQ(db_->SQL("SELECT counter_hits FROM vorl_aggregated WHERE org_id = 'o1' AND "
                     "dimension_value = 'total'"),
            "2");
  // MySQL lists one row here for each column of an index, so 4 stands for a single index over four
  // columns.
  EXPECT_EQ(db_->SQL("SELECT count(*) FROM information_schema.statistics WHERE table_schema = "
                     "DATABASE() AND index_name = 'vorl_aggregated_idx_dimension'"),
            "4");

  conf_.SQLConf.TableSharding = true;
  SQLAggregateUlvo sharded;
  ASSERT_FALSE(sharded.Init(Dynamic::Of(conf_)));
  // The records are two seconds apart but on different days, so each goes to its own day table
  // with 1 hit.
  ASSERT_FALSE(sharded.WriteData(base::Context(),
                                 AggregateBatch({Record("o1", "a1", "2024-01-02T23:59:59Z"),
                                                 Record("o1", "a1", "2024-01-03T00:00:01Z")})));
  EXPECT_EQ(
      db_->SQL("SELECT counter_hits FROM vorl_aggregated_20240103 WHERE dimension_value = 'total'"),
      "1");
}

// MySQL applies the assignments of an upsert in order: the averages and
// minima must still read the hits and totals as they were stored.
TEST_F(SQLAggregateUlvoMySQLTest, AveragesOverBothBatches) {
  SQLAggregateUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(conf_)));
  WriteTwoBatches(w);
  // The same expected rows as on PostgreSQL, so both databases must come to equal averages and
  // minima.
  ExpectAveragesAfterTwoBatches([&](const std::string& q) { return db_->SQL(q); });
}

}  // namespace
}  // namespace norq::analytics::ulvos::sqldb
