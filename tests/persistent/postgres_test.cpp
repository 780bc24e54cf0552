// What the PostgreSQL driver adds to the shared suite, against the test
// server in a schema of the test's own: catalogue-backed tables and
// statistics, migration with indexes, index names per table, TTL expiry,
// the upsert's insert path, TLS that never falls back to plaintext, and
// reconnect and close racing operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "persistent/internal/driver/postgres/postgres_driver.h"
#include "persistent/utils/no_rows.h"
#include "sql/db.h"
#include "sql/postgres/connector.h"
#include "testing_storage_fixture.h"

namespace norq::persistent::testing {
namespace {

using model::Any;
using model::DBM;
namespace pg = internal::driver::postgres;

// A record with a time to expire by and an organisation column whose
// field name is not the title-cased column name.
struct Event {
  model::ObjectID ID;
  std::string OrgID;
  std::string Name;
  reflect::GoInt Count = 0;
  reflect::GoInt Hits = 0;
  base::Time Stamp;
  // Not a column, as the record list below leaves it out. Tests change it to point the same type
  // at another table.
  std::string table = "events";

  model::ObjectID GetObjectID() const { return ID; }
  void SetObjectID(model::ObjectID id) { ID = std::move(id); }
  std::string TableName() const { return table; }
};
NORQ_RECORD(Event, "testing", (ID, ""), (OrgID, ""), (Name, ""), (Count, ""), (Hits, ""),
            (Stamp, ""));

// Runs with the PostgreSQL driver only. The shared fixture supplies the store and the items table,
// and this class adds the events table.
class Postgres : public OnEveryDriver {
 protected:
  void SetUp() override {
    OnEveryDriver::SetUp();
    // A skip or a fatal failure in the base set-up only returns from that function, so it has to
    // be checked before store_ is used.
    if (IsSkipped() || HasFatalFailure()) return;
    Event probe;
    // Made without index options. Later tests rely on events existing with no index besides its
    // primary key.
    NORQ_ASSERT_OK(store_->Migrate(ctx_, {&probe}, {}));
  }
  // The test's schema in the connection string.
  std::string DSN() const { return pg_admin_dsn_ + " options='-c search_path=" + pg_schema_ + "'"; }
  // Can be called repeatedly while rows expire. A failed count is recorded as a test failure, and
  // the -1 it starts from cannot pass for an empty table.
  int64_t CountEvents() {
    Event probe;
    int64_t n = -1;
    base::Error err = store_->Count(ctx_, &probe, {}, &n);
    EXPECT_FALSE(err) << err.Message();
    return n;
  }
  // Reaches the calls that the storage interface lacks, such as SetTTLSchedule. The cast pointer
  // is temporary, but store_ keeps the object alive behind the reference. The cast would give null
  // for another driver, so this suits only this suite.
  pg::driver& Driver() { return *std::dynamic_pointer_cast<pg::driver>(store_); }

  base::Context ctx_;
};

TEST_P(Postgres, TablesStatisticsAndServerFacts) {
  // Starts as true so that the false expected below proves the call wrote its answer.
  bool has = true;
  EXPECT_EQ(store_->HasTable(ctx_, "", &has).Message(), "table name cannot be empty");
  NORQ_ASSERT_OK(store_->HasTable(ctx_, "pg_class", &has));
  EXPECT_FALSE(has);  // a table of another schema

  std::vector<std::string> tables;
  NORQ_ASSERT_OK(store_->GetTables(ctx_, &tables));
  // The server promises no order for the names, so they are sorted before the comparison.
  std::sort(tables.begin(), tables.end());
  EXPECT_EQ(tables, (std::vector<std::string>{"events", "items"}));

  std::vector<Item> rows = {Row("a", 1), Row("b", 2), Row("c", 3)};
  NORQ_ASSERT_OK(store_->Insert(ctx_, {&rows[0], &rows[1], &rows[2]}));
  DBM stats;
  NORQ_ASSERT_OK(store_->DBTableStats(ctx_, &rows[0], &stats));
  EXPECT_EQ(*stats.Get("ns")->As<std::string>(), "items");
  // Each figure is reported under two names. The pairs are compared with each other and not with
  // the three rows inserted.
  EXPECT_EQ(*stats.Get("count")->As<int64_t>(), *stats.Get("row_count")->As<int64_t>());
  EXPECT_EQ(*stats.Get("size")->As<int64_t>(), *stats.Get("size_bytes")->As<int64_t>());
  EXPECT_EQ(*stats.Get("storageSize")->As<int64_t>(),
            *stats.Get("total_size_bytes")->As<int64_t>());
  // The key must be present while its value is null. Get alone cannot show that, because contains
  // is what tells an empty entry from a missing one.
  EXPECT_TRUE(stats.contains("last_vacuum"));
  EXPECT_EQ(stats.Get("last_vacuum"), nullptr);
  EXPECT_FALSE(*stats.Get("capped")->As<bool>());
  const auto* indexes = stats.Get("indexes")->As<reflect::Slice<DBM>>();
  ASSERT_NE(indexes, nullptr);
  ASSERT_EQ(indexes->size(), 1u);  // the primary key
  const auto* columns = stats.Get("columns")->As<reflect::Slice<DBM>>();
  ASSERT_NE(columns, nullptr);
  ASSERT_EQ(columns->size(), 4u);
  EXPECT_EQ(*(*columns)[0].Get("name")->As<std::string>(), "id");
  Item missing = Row("", 0);
  missing.collection = "nowhere";
  EXPECT_EQ(store_->DBTableStats(ctx_, &missing, &stats).Message(), "table nowhere not found");

  int64_t deleted = -1;
  // Dropping a table that does not exist is no error and reports zero rows.
  NORQ_ASSERT_OK(store_->DropTable(ctx_, "nowhere", &deleted));
  EXPECT_EQ(deleted, 0);
  // PostgreSQL folds unquoted names to lower case and does not accept a bare hyphen in them, so
  // the drop below succeeds only if the driver quotes the name. DSN() puts the table in the test's
  // own schema.
  ASSERT_EQ(PgExec(DSN(),
                   "CREATE TABLE \"Mixed-Case\" (v int); "
                   "INSERT INTO \"Mixed-Case\" VALUES (1), (2)"),
            "");
  NORQ_ASSERT_OK(store_->DropTable(ctx_, "Mixed-Case", &deleted));
  // The result is the number of rows the table held, not the number of tables dropped.
  EXPECT_EQ(deleted, 2);
  NORQ_ASSERT_OK(store_->DropTable(ctx_, "items", &deleted));
  EXPECT_EQ(deleted, 3);
  NORQ_ASSERT_OK(store_->HasTable(ctx_, "items", &has));
  EXPECT_FALSE(has);

  utils::Info info;
  NORQ_ASSERT_OK(store_->GetDatabaseInfo(ctx_, &info));
  EXPECT_EQ(info.Type, utils::PostgresDB);
  EXPECT_GT(info.MaxConnections, 0);
  // The connection asking the question is itself one of those counted.
  EXPECT_GE(info.CurrentConnections, 1);
  EXPECT_EQ(info.TableCount, 1);  // events
  EXPECT_FALSE(info.Version.empty());
}

TEST_P(Postgres, MigrateCreatesTablesWithTheirIndexes) {
  Event fresh;
  // A name not used before, so that Migrate really creates the table. Indexes are made only in
  // that case.
  fresh.table = "events_new";
  model::Index keyless;
  model::Index byOrg;
  byOrg.Name = "by_org";
  byOrg.Keys = {DBM{{"org_id", Any(1)}}};
  // One index without keys, one usable and one repeated: exactly one may result, and neither of
  // the others may fail the migration.
  const DBM options{{"indexes", Any(reflect::Slice<model::Index>{keyless, byOrg, byOrg})}};
  EXPECT_EQ(store_->Migrate(ctx_, {&fresh}, {options, options}).Message(),
            "only one options per row is allowed");
  // The keyless index is skipped and the repeated one exists already.
  NORQ_ASSERT_OK(store_->Migrate(ctx_, {&fresh}, {options}));
  std::vector<model::Index> got;
  NORQ_ASSERT_OK(store_->GetIndexes(ctx_, &fresh, &got));
  // The primary key's index is not in this list, although the table statistics do include it.
  ASSERT_EQ(got.size(), 1u);
  // The table name is put in front of the given name, so events_new and by_org make
  // events_new_by_org.
  EXPECT_EQ(got[0].Name, "events_new_by_org");

  // An existing table is left as it is: no index is added.
  Event old;
  // SetUp already created events, so the same options that gave the new table an index have no
  // effect here.
  NORQ_ASSERT_OK(store_->Migrate(ctx_, {&old}, {options}));
  NORQ_ASSERT_OK(store_->GetIndexes(ctx_, &old, &got));
  EXPECT_TRUE(got.empty());
}

TEST_P(Postgres, IndexNamesPerTableDirectionsAndCleaning) {
  Event a;
  Event b;
  b.table = "events_b";
  NORQ_ASSERT_OK(store_->Migrate(ctx_, {&b}, {}));
  model::Index idx;
  // No name is given, so one is built from the table, the columns and their directions:
  // events_org_id_asc_stamp_desc.
  idx.Keys = {DBM{{"org_id", Any(1)}}, DBM{{"stamp", Any(-1)}}};
  NORQ_ASSERT_OK(store_->CreateIndex(ctx_, &a, idx));
  // The same name on a second table is a name of its own.
  NORQ_ASSERT_OK(store_->CreateIndex(ctx_, &b, idx));
  EXPECT_EQ(store_->CreateIndex(ctx_, &a, idx).Message(),
            "index already exists with a different name");

  model::Index byID;
  // The key _id refers to the column id, but the built name keeps the original spelling. Joined to
  // the table by an underscore, it gives the double one in events__id_desc_name_text.
  byID.Keys = {DBM{{"_id", Any(-1)}}, DBM{{"name", Any("text")}}};
  byID.Background = true;
  NORQ_ASSERT_OK(store_->CreateIndex(ctx_, &a, byID));

  std::vector<model::Index> got;
  NORQ_ASSERT_OK(store_->GetIndexes(ctx_, &a, &got));
  // Looking indexes up by name keeps the checks independent of the order in which they are listed.
  std::map<std::string, model::Index> byName;
  for (const model::Index& i : got) byName[i.Name] = i;
  ASSERT_EQ(byName.size(), 2u);
  const model::Index& compound = byName.at("events_org_id_asc_stamp_desc");
  ASSERT_EQ(compound.Keys.size(), 2u);  // in column order: org_id before stamp
  EXPECT_EQ(*compound.Keys[0].Get("org_id")->As<reflect::GoInt>(), 1);
  EXPECT_EQ(*compound.Keys[1].Get("stamp")->As<reflect::GoInt>(), -1);
  const model::Index& ids = byName.at("events__id_desc_name_text");
  ASSERT_EQ(ids.Keys.size(), 2u);
  // The key reads back as the column id and not as the _id it was created with.
  EXPECT_EQ(*ids.Keys[0].Get("id")->As<reflect::GoInt>(), -1);

  struct Bad {
    DBM key;
    const char* error;
  };
  // These indexes have no name, so the bad key becomes part of the built one. The name is checked
  // before the column, which is why the error quotes a.b_asc.
  const Bad bad[] = {{DBM{{"a.b", Any(1)}}, "invalid index name: invalid identifier: a.b_asc"},
                     {DBM{{"a-b", Any(1)}}, "invalid index name: invalid identifier: a-b_asc"}};
  for (const Bad& c : bad) {
    model::Index i;
    i.Keys = {c.key};
    EXPECT_EQ(store_->CreateIndex(ctx_, &a, i).Message(), c.error);
  }
  model::Index named;
  // A valid name gets past the first check, so the same key is now refused as a column.
  named.Name = "ok";
  named.Keys = {DBM{{"a.b", Any(1)}}};
  EXPECT_EQ(store_->CreateIndex(ctx_, &a, named).Message(),
            "invalid column name: invalid identifier: a.b");

  // Cleaning is limited to the record's own table: a loses both of its indexes, while the one on b
  // is still there below.
  NORQ_ASSERT_OK(store_->CleanIndexes(ctx_, &a));
  NORQ_ASSERT_OK(store_->GetIndexes(ctx_, &a, &got));
  EXPECT_TRUE(got.empty());
  NORQ_ASSERT_OK(store_->GetIndexes(ctx_, &b, &got));
  EXPECT_EQ(got.size(), 1u);

  Event gone;
  gone.table = "gone";
  EXPECT_EQ(store_->CleanIndexes(ctx_, &gone).Message(), "collection not found");
  EXPECT_EQ(store_->GetIndexes(ctx_, &gone, &got).Message(), "collection not found");
  // Searching backwards from position 0 tests for a prefix. What follows it is not compared.
  EXPECT_EQ(store_->CreateIndex(ctx_, &gone, idx).Message().rfind("failed to create index: ", 0),
            0u);
}

TEST_P(Postgres, TTLIndexExpiresRowsByAge) {
  const base::Time now = base::Time::Now();
  std::vector<Event> rows(5);
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].Name = i < 3 ? "old" : "new";
    // An hour is 3600 seconds, well past the limit of 600 set below. The new rows would need ten
    // minutes to expire, far longer than the 30 seconds this test waits at most.
    rows[i].Stamp = i < 3 ? now.Add(-base::kHour) : now;
  }
  NORQ_ASSERT_OK(store_->Insert(ctx_, {&rows[0], &rows[1], &rows[2], &rows[3], &rows[4]}));
  model::Index ttl;
  ttl.Keys = {DBM{{"stamp", Any(1)}}};
  ttl.IsTTLIndex = true;
  ttl.TTL = 600;
  NORQ_ASSERT_OK(store_->CreateIndex(ctx_, &rows[0], ttl));
  EXPECT_EQ(store_->CreateIndex(ctx_, &rows[0], ttl).Message(),
            "index already exists with a different name");
  model::Index composed = ttl;
  // The copy keeps the TTL settings, so the second key is all that makes it invalid.
  composed.Keys.push_back(DBM{{"name", Any(1)}});
  EXPECT_EQ(store_->CreateIndex(ctx_, &rows[0], composed).Message(),
            "TTL indexes are single-field indexes, compound indexes do not support TTL");

  // A separate connection reads the table in which CreateIndex records the expiry. The names are
  // stored there with their quotes, as the checks below expect.
  auto admin = sql::OpenDB(sql::postgres::NewConnector(DSN()));
  std::string table, index;
  bool is_ttl = false;
  int64_t seconds = 0;
  NORQ_ASSERT_OK(admin
                     ->QueryRowContext(ctx_,
                                       "SELECT table_name, index_name, is_ttl, ttl_seconds "
                                       "FROM index_metadata")
                     .Scan(&table, &index, &is_ttl, &seconds));
  EXPECT_EQ(table, "\"events\"");
  EXPECT_EQ(index, "\"events_stamp_asc\"");
  EXPECT_TRUE(is_ttl);
  EXPECT_EQ(seconds, 600);
  (void)admin->Close();

  // Two rows a run: the three old rows go in two runs, the new ones stay.
  Driver().SetTTLSchedule(50 * base::kMillisecond, 2);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls until only the two new rows are left. If expiry never happens the loop ends at the time
  // limit, and the size check below fails.
  while (CountEvents() > 2 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Event probe;
  reflect::Slice<Event> left;
  NORQ_ASSERT_OK(store_->Query(ctx_, &probe, &left, DBM{}));
  ASSERT_EQ(left.size(), 2u);
  for (const Event& e : left) EXPECT_EQ(e.Name, "new");
}

TEST_P(Postgres, UpsertInsertAppliesEveryOperatorAndTheQueryColumns) {
  const std::string hex = model::NewObjectID().Hex();
  // No row matches, so these conditions also become column values of the inserted row, including
  // the identifier given as text.
  const DBM query{{"id", Any(hex)}, {"org_id", Any("o")}, {"name", Any("a")}};
  const DBM update{{"$set", Any(DBM{{"hits", Any(5)}})}, {"$inc", Any(DBM{{"count", Any(1)}})}};
  Event row;
  // A value for $set to override: the stored and returned row must have 5 here, not 99.
  row.Hits = 99;
  NORQ_ASSERT_OK(store_->Upsert(ctx_, &row, query, update));
  EXPECT_EQ(row.ID.Hex(), hex);
  EXPECT_EQ(row.OrgID, "o");
  EXPECT_EQ(row.Name, "a");
  EXPECT_EQ(row.Hits, 5);
  EXPECT_EQ(row.Count, 1);

  Event again;
  // Matching on the organisation alone finds the first row, so its count goes from 1 to 2 and no
  // second row appears.
  NORQ_ASSERT_OK(store_->Upsert(ctx_, &again, DBM{{"org_id", Any("o")}}, update));
  EXPECT_EQ(again.ID.Hex(), hex);
  EXPECT_EQ(again.Count, 2);
  EXPECT_EQ(CountEvents(), 1);

  // The re-read follows the update: a query on the changed column finds
  // nothing, and the update is rolled back.
  Event moved;
  // The update would raise the count from 2 to 3, after which the condition count = 2 no longer
  // finds the row.
  base::Error err = store_->Upsert(ctx_, &moved, DBM{{"count", Any(2)}},
                                   DBM{{"$inc", Any(DBM{{"count", Any(1)}})}});
  EXPECT_EQ(err.Message(), "record not found");
  Event one;
  NORQ_ASSERT_OK(store_->Query(ctx_, &one, &one, DBM{{"org_id", Any("o")}}));
  // Still 2, which shows that the failed re-read undid the increment.
  EXPECT_EQ(one.Count, 2);

  Event bad;
  EXPECT_TRUE(store_->Upsert(ctx_, &bad, DBM{{"id", Any("nothex")}}, update));
  EXPECT_EQ(CountEvents(), 1);
  // An empty query would apply to the whole table, so it is refused.
  EXPECT_EQ(store_->Upsert(ctx_, &bad, DBM{}, update).Message(), "WHERE conditions required");
}

TEST_P(Postgres, InsertWritesEachTableAndTypeInOneStatement) {
  Event stored;
  NORQ_ASSERT_OK(store_->Insert(ctx_, {&stored}));
  // Rows of two tables; the events group breaks on a taken identifier
  // after the items group was written.
  Item a = Row("a", 1), b = Row("b", 2);
  Event clash;
  clash.ID = stored.ID;
  // The two items are grouped although the clashing event stands between them. Their statement has
  // already succeeded when the events one fails.
  base::Error err = store_->Insert(ctx_, {&a, &clash, &b});
  EXPECT_TRUE(err);
  EXPECT_TRUE(a.ID.Valid());
  EXPECT_TRUE(b.ID.Valid());
  Item probe = Row("", 0);
  int64_t n = 0;
  NORQ_ASSERT_OK(store_->Count(ctx_, &probe, {}, &n));
  // Both items stay stored despite the error: the groups do not share one transaction. A caller
  // cannot take a failed insert as nothing written.
  EXPECT_EQ(n, 2);

  // A later record's table name is checked before anything is written.
  Item c = Row("c", 3), bad = Row("bad", 4);
  bad.collection = "items; DROP TABLE items";
  // The valid record comes first, so the unchanged count below shows that all names are checked
  // before the first write.
  EXPECT_EQ(store_->Insert(ctx_, {&c, &bad}).Message(),
            "invalid table name: invalid identifier: items; DROP TABLE items");
  NORQ_ASSERT_OK(store_->Count(ctx_, &probe, {}, &n));
  EXPECT_EQ(n, 2);
}

TEST_P(Postgres, TLSIsNeverDowngradedToPlaintext) {
  // The test server speaks no TLS: asking for TLS must fail, whatever
  // sslmode the connection string carries.
  ClientOpts opts;
  opts.Type = kPostgres;
  opts.ConnectionString = pg_admin_dsn_;
  opts.UseSSL = true;
  // With certificate checks off, the failure expected below does not depend on a certificate. The
  // server's lack of TLS is enough to cause it.
  opts.SSLInsecureSkipVerify = true;
  std::shared_ptr<PersistentStorage> tls;
  base::Error err = NewPersistentStorage(opts, &tls);
  EXPECT_TRUE(err);
  EXPECT_EQ(tls, nullptr);
  // The error comes from the ping made while opening, so a refused connection shows up at once and
  // not at the first query.
  EXPECT_NE(err.Message().find("ping db: "), std::string::npos) << err.Message();
}

TEST_P(Postgres, LifecycleErrors) {
  ClientOpts opts;
  opts.Type = kPostgres;
  std::shared_ptr<PersistentStorage> s;
  EXPECT_EQ(NewPersistentStorage(opts, &s).Message(), "empty connection string");
  std::shared_ptr<pg::driver> d;
  EXPECT_EQ(pg::NewPostgresDriver(nullptr, &d).Message(), "nil opts");

  // The refusal also closes the session, as the following calls show, so this has to come after
  // anything that needs an open store.
  EXPECT_EQ(store_->DropDatabase(ctx_).Message(),
            "postgreSQL does not allow dropping the currently connected database. To drop the "
            "database 'norq', connect to another database (like 'postgres') and execute: DROP "
            "DATABASE norq; ");
  EXPECT_EQ(store_->Ping(ctx_).Message(), "session closed");
  EXPECT_EQ(store_->DropDatabase(ctx_).Message(), "session closed");
  Item row = Row("a", 1);
  EXPECT_EQ(store_->Insert(ctx_, {&row}).Message(), "session closed");
  // Closing a session that is already closed is no error: "<nil>" is the message of an empty one.
  EXPECT_EQ(Driver().Close().Message(), "<nil>");
}

TEST_P(Postgres, ReconnectAndCloseRaceOperations) {
  ClientOpts opts;
  opts.Type = kPostgres;
  // Carries the test's schema, so that after each reconnection the workers still find the items
  // table there.
  opts.ConnectionString = DSN();
  opts.ConnectionTimeout = 5;
  std::atomic<bool> stop{false};
  std::atomic<int> done{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&] {
      while (!stop.load()) {
        // Many short deadlines: operations end by their context as often
        // as by the lifecycle.
        auto [ctx, cancel] = base::WithTimeout(base::Background(), 20 * base::kMillisecond);
        Item probe = Row("", 0);
        reflect::Slice<Item> got;
        int64_t n = 0;
        (void)store_->Ping(ctx);
        (void)store_->Query(ctx, &probe, &got, DBM{});
        (void)store_->Count(ctx, &probe, {}, &n);
        cancel();
        // Counts rounds and not successes, because calls may fail while the driver is closed or
        // when their 20 milliseconds run out.
        ++done;
      }
    });
  }
  // Each round closes the driver under the running calls and opens it again. Ending on Connect
  // leaves the store usable for the checks after the loop.
  for (int i = 0; i < 20; ++i) {
    (void)Driver().Close();
    NORQ_EXPECT_OK(Driver().Connect(&opts));
  }
  stop = true;
  for (std::thread& w : workers) w.join();
  // Makes sure that the workers really ran, since without them the loop above would have raced
  // nothing.
  EXPECT_GT(done.load(), 0);
  NORQ_ASSERT_OK(store_->Ping(ctx_));
  Item row = Row("after", 1);
  // A write after all the reconnections shows that the driver still works fully and does not
  // merely answer a ping.
  NORQ_ASSERT_OK(store_->Insert(ctx_, {&row}));
}

INSTANTIATE_TEST_SUITE_P(Driver, Postgres, ::testing::Values(std::string(kPostgres)));

}  // namespace
}  // namespace norq::persistent::testing
