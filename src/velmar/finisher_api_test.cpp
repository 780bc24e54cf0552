// The finishing calls, transactions and row scanning against the test
// PostgreSQL, through the default chains.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "dialect/mysql/dialector.h"
#include "dialect/postgres/dialector.h"
#include "sql/rows.h"
#include "velmar/callbacks.h"
#include "velmar/db.h"
#include "velmar/errors.h"
#include "velmar/scan.h"
#include "velmar/statement.h"
#include "velmar/testing_fakes_test.h"
#include "velmar/utils/capabilities.h"

namespace norq::velmar {

// The record that the cases store. Tags is a list kept as JSON in a text column, so the tests can
// put broken JSON there with plain SQL.
struct OrmcoreWidget {
  reflect::GoInt ID = 0;
  std::string Name;
  reflect::GoInt Qty = 0;
  reflect::Slice<std::string> Tags;

  // The name carries no schema, so the connection's search path decides which process's table is
  // meant.
  std::string TableName() const { return "ormcore_widgets"; }
};
NORQ_RECORD(OrmcoreWidget, "velmartest", (ID, ""), (Name, ""), (Qty, ""), (Tags, ""));

namespace {

using Widgets = reflect::Slice<OrmcoreWidget>;

// The schema of this test process: ctest runs each case in a process of
// its own, side by side, and the cases' table has one name.
std::string OwnSchema() { return "ormcore_" + std::to_string(::getpid()); }

// Drops the process's schema, and the table with it, when a test body ends, also when an ASSERT
// leaves it early. db stays null if the server was not opened.
struct PG {
  DBPtr db;
  std::shared_ptr<testing::RecordingLogger> log;
  ~PG() {
    if (db) db->Exec("DROP SCHEMA IF EXISTS " + OwnSchema() + " CASCADE");
  }
};

// Opens the test PostgreSQL with the default chains and a fresh table;
// null (and the test skipped) without a server.
bool OpenPG(PG* out, bool unique_name = false) {
  const char* dsn = std::getenv("NORQ_TEST_PG_DSN");
  if (dsn == nullptr) return false;
  auto config = std::make_shared<Config>();
  out->log = std::make_shared<testing::RecordingLogger>();
  config->Logger = out->log;
  // The search path is a start option of each connection, so every connection of the pool finds
  // the table. A SET statement would reach only the connection it ran on.
  const std::string own = std::string(dsn) + " options='-csearch_path=" + OwnSchema() + "'";
  base::Error err = Open(dialect::postgres::Open(own), {config}, &out->db);
  EXPECT_FALSE(err) << err.Message();
  if (err) return false;
  // Process numbers repeat and a killed run leaves its schema behind, hence IF NOT EXISTS here and
  // the drop before the table is made.
  out->db->Exec("CREATE SCHEMA IF NOT EXISTS " + OwnSchema());
  out->db->Exec("DROP TABLE IF EXISTS ormcore_widgets");
  std::string ddl = "CREATE TABLE ormcore_widgets (id bigserial PRIMARY KEY, name text" +
                    std::string(unique_name ? " UNIQUE" : "") + ", qty bigint, tags text)";
  EXPECT_FALSE(out->db->Exec(ddl)->Error);
  return true;
}

// This has to be a macro: FAIL and GTEST_SKIP return from the function they stand in, which must
// be the test body itself. __VA_OPT__ drops the comma when no second argument is given.
#define OPEN_PG(pg, ...)                                                      \
  PG pg;                                                                      \
  if (!OpenPG(&pg __VA_OPT__(, ) __VA_ARGS__)) {                              \
    const char* req = std::getenv("NORQ_TEST_REQUIRE_SERVICES");              \
    if (req != nullptr && std::string(req) == "1") FAIL() << "no PostgreSQL"; \
    GTEST_SKIP() << "NORQ_TEST_PG_DSN is not set";                            \
  }

// ID stays 0, which makes Create and Save treat the widget as a new row.
OrmcoreWidget W(std::string name, reflect::GoInt qty) {
  OrmcoreWidget w;
  w.Name = std::move(name);
  w.Qty = qty;
  return w;
}

int64_t CountRows(DB& db) {
  // No table can have -1 rows, so a count that wrote nothing would show.
  int64_t n = -1;
  db.Table("ormcore_widgets")->Count(&n);
  return n;
}

TEST(FinisherPG, CreateFindFirstAndNotFound) {
  OPEN_PG(pg);
  auto first = reflect::Dynamic::Of(OrmcoreWidget{});
  DBPtr r = pg.db->First(first);
  // On the same empty table First reports an error, while Find below succeeds with 0 rows.
  EXPECT_TRUE(base::Is(r->Error, ErrRecordNotFound));
  auto none = reflect::Dynamic::Of(Widgets{});
  r = pg.db->Find(none);
  EXPECT_FALSE(r->Error);
  EXPECT_EQ(r->RowsAffected, 0);

  // The widget is held by reference so that the key made by the database can be read from it after
  // Create.
  auto w = reflect::Ptr<OrmcoreWidget>::Make(W("bolt", 3));
  w->Tags = {"a", "b"};
  r = pg.db->Create(w);
  ASSERT_FALSE(r->Error) << r->Error.Message();
  EXPECT_EQ(r->RowsAffected, 1);
  EXPECT_GT(w->ID, 0);

  auto got = reflect::Dynamic::Of(Widgets{});
  r = pg.db->Where("name = ?", {"bolt"})->Find(got);
  ASSERT_FALSE(r->Error) << r->Error.Message();
  const Widgets& list = *got.As<Widgets>();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Qty, 3);
  EXPECT_EQ(list[0].Tags, (reflect::Slice<std::string>{"a", "b"}));

  auto last = reflect::Ptr<OrmcoreWidget>::Make();
  ASSERT_FALSE(pg.db->Create(reflect::Ptr<OrmcoreWidget>::Make(W("nut", 9)))->Error);
  r = pg.db->Last(last);
  ASSERT_FALSE(r->Error);
  // The keys come from a sequence, so "nut", created second, has the highest one.
  EXPECT_EQ(last->Name, "nut");
  // A destination whose key is set adds its key to the conditions.
  r = pg.db->Take(last, {"name = ?", "bolt"});
  // last holds the key of "nut" by now, and no row has both that key and the name "bolt".
  EXPECT_TRUE(base::Is(r->Error, ErrRecordNotFound));
  auto taken = reflect::Ptr<OrmcoreWidget>::Make();
  r = pg.db->Take(taken, {"name = ?", "bolt"});
  EXPECT_EQ(taken->Name, "bolt");
}

TEST(FinisherPG, CreateInBatchesCountsCommittedRows) {
  OPEN_PG(pg);
  Widgets ws;
  for (int i = 0; i < 5; i++) ws.push_back(W("w" + std::to_string(i), i));
  auto list = reflect::Ptr<Widgets>::Make(ws);
  DBPtr r = pg.db->CreateInBatches(list, 2);
  ASSERT_FALSE(r->Error) << r->Error.Message();
  // The three batches of 2, 2 and 1 rows add up to the 5 reported, and each record has received
  // its key through the copy back.
  EXPECT_EQ(r->RowsAffected, 5);
  for (const auto& w : *list) EXPECT_GT(w.ID, 0) << w.Name;

  // The third batch repeats a key: the transaction undoes all of them and
  // no row counts as written.
  Widgets bad;
  for (int i = 0; i < 5; i++) bad.push_back(W("b" + std::to_string(i), i));
  // Position 4 is alone in the third batch, so two batches have been written by the time the
  // duplicate fails.
  bad[4].ID = (*list)[0].ID;
  r = pg.db->CreateInBatches(reflect::Ptr<Widgets>::Make(bad), 2);
  EXPECT_TRUE(base::Is(r->Error, ErrDuplicatedKey)) << r->Error.Message();
  EXPECT_EQ(r->RowsAffected, 0);
  // These 5 are the rows of the first call; nothing of the second list stayed.
  EXPECT_EQ(CountRows(*pg.db), 5);
}

TEST(FinisherPG, SaveInsertsUpdatesAndFallsBack) {
  OPEN_PG(pg);
  auto w = reflect::Ptr<OrmcoreWidget>::Make(W("gear", 1));
  DBPtr r = pg.db->Save(w);
  ASSERT_FALSE(r->Error) << r->Error.Message();
  ASSERT_GT(w->ID, 0);

  w->Qty = 0;  // a zero value is written too: Save updates every column
  r = pg.db->Save(w);
  ASSERT_FALSE(r->Error);
  EXPECT_EQ(r->RowsAffected, 1);
  auto back = reflect::Ptr<OrmcoreWidget>::Make();
  // A bare number as the condition looks the row up by its primary key.
  pg.db->First(back, {w->ID});
  EXPECT_EQ(back->Qty, 0);

  // A key that no row has: the update changes nothing, the lookup finds
  // nothing, and the record is inserted.
  auto ghost = reflect::Ptr<OrmcoreWidget>::Make(W("ghost", 4));
  ghost->ID = 1000;
  r = pg.db->Save(ghost);
  ASSERT_FALSE(r->Error) << r->Error.Message();
  EXPECT_EQ(CountRows(*pg.db), 2);

  // An explicit selection never falls back to an insert.
  auto other = reflect::Ptr<OrmcoreWidget>::Make(W("other", 1));
  other->ID = 2000;
  // The selection makes Selects non-empty, which turns off both the "*" and the lookup that could
  // lead to an insert.
  r = pg.db->Select("qty")->Save(other);
  EXPECT_FALSE(r->Error);
  EXPECT_EQ(CountRows(*pg.db), 2);

  // A reference to a reference skips the key test and updates.
  auto pp = reflect::Ptr<reflect::Ptr<OrmcoreWidget>>::Make(w);
  w->Name = "gear2";
  // Following one reference still leaves a pointer, so Save sees neither a list nor a record and
  // runs the update chain; the one affected row shows that the chain reaches the record itself.
  r = pg.db->Save(pp);
  EXPECT_FALSE(r->Error) << r->Error.Message();
  EXPECT_EQ(r->RowsAffected, 1);
}

TEST(FinisherPG, UpdatesDeleteAndCount) {
  OPEN_PG(pg);
  // The later counts depend on these rows: one "a" and two "b", with quantities 1, 2 and 3.
  Widgets ws = {W("a", 1), W("b", 2), W("b", 3)};
  ASSERT_FALSE(pg.db->Create(reflect::Ptr<Widgets>::Make(ws))->Error);
  auto model = reflect::Dynamic::Of(OrmcoreWidget{});

  // The model has no key and there is no condition, so the update would touch the whole table and
  // is refused.
  DBPtr r = pg.db->Model(model)->Update("qty", 5);
  EXPECT_TRUE(base::Is(r->Error, ErrMissingWhereClause));
  r = pg.db->Model(model)->Where("name = ?", {"b"})->Update("qty", 7);
  ASSERT_FALSE(r->Error) << r->Error.Message();
  EXPECT_EQ(r->RowsAffected, 2);
  reflect::Dynamic::Object changes{{"qty", reflect::Dynamic::Of(int64_t(8))}};
  r = pg.db->Model(model)->Where("name = ?", {"a"})->Updates(reflect::Dynamic::Of(changes));
  EXPECT_EQ(r->RowsAffected, 1);
  r = pg.db->Model(model)->Where("name = ?", {"a"})->UpdateColumn("name", "c");
  EXPECT_EQ(r->RowsAffected, 1);

  int64_t n = 0;
  pg.db->Model(model)->Count(&n);
  EXPECT_EQ(n, 3);
  // The row "a" is called "c" by now, so the names are c, b, b and two of them differ.
  pg.db->Model(model)->Distinct()->Select("name")->Count(&n);
  EXPECT_EQ(n, 2);
  // The quantities are 8, 7 and 7 after the updates, which makes two distinct ones. The text
  // already starts with "count(", so Count uses it unchanged.
  pg.db->Model(model)->Select("count(distinct qty)")->Count(&n);
  EXPECT_EQ(n, 2);
  // The query returns one row per name, and Count reports the number of rows, 2, not the size of a
  // group.
  pg.db->Model(model)->Group("name")->Count(&n);
  EXPECT_EQ(n, 2);
  DBPtr ordered = pg.db->Model(model)->Order("qty desc");
  ordered->Count(&n);
  EXPECT_EQ(n, 3);
  // Count takes the order off for its own query; this shows that it was put back on the same
  // statement.
  EXPECT_EQ(ordered->Statement->Clauses.count("ORDER BY"), 1u);

  r = pg.db->Delete(reflect::Dynamic::Of(OrmcoreWidget{}));
  // A delete without a key or a condition is refused in the same way as the update above.
  EXPECT_TRUE(base::Is(r->Error, ErrMissingWhereClause));
  r = pg.db->Delete(reflect::Dynamic::Of(OrmcoreWidget{}), {"name = ?", "b"});
  ASSERT_FALSE(r->Error) << r->Error.Message();
  EXPECT_EQ(r->RowsAffected, 2);
}

TEST(FinisherPG, ScanPluckRowsAndExec) {
  OPEN_PG(pg);
  // The names @n and @q are filled from the keys of the one map given as the argument.
  ASSERT_FALSE(pg.db
                   ->Exec("INSERT INTO ormcore_widgets (name, qty, tags) VALUES (@n, @q, '[]')",
                          {reflect::Dynamic::Of(reflect::Dynamic::Object{
                              {"n", reflect::Dynamic::Of(std::string("x"))},
                              {"q", reflect::Dynamic::Of(int64_t(2))}})})
                   ->Error);
  pg.db->Exec("INSERT INTO ormcore_widgets (name, qty, tags) VALUES ('y', 5, '[]')");

  auto names = reflect::Dynamic::Of(reflect::Slice<std::string>{});
  DBPtr r =
      pg.db->Model(reflect::Dynamic::Of(OrmcoreWidget{}))->Order("name")->Pluck("Name", names);
  ASSERT_FALSE(r->Error) << r->Error.Message();
  EXPECT_EQ(*names.As<reflect::Slice<std::string>>(), (reflect::Slice<std::string>{"x", "y"}));

  auto sum = reflect::Ptr<int64_t>::Make();
  r = pg.db->Raw("SELECT sum(qty) FROM ormcore_widgets")->Scan(sum);
  ASSERT_FALSE(r->Error) << r->Error.Message();
  // The quantities 2 and 5 from the two inserts add up to 7.
  EXPECT_EQ(*sum, 7);

  auto rec = reflect::Ptr<OrmcoreWidget>::Make();
  r = pg.db->Raw("SELECT * FROM ormcore_widgets WHERE qty = ?", {5})->Scan(rec);
  EXPECT_EQ(rec->Name, "y");

  auto m = reflect::Dynamic::Of(reflect::Dynamic::Object{});
  // There is no record type here: the table is named directly and the row arrives as a map from
  // column to value.
  r = pg.db->Table("ormcore_widgets")->Where("name = ?", {"x"})->Find(m);
  ASSERT_FALSE(r->Error) << r->Error.Message();
  const auto& obj = *m.As<reflect::Dynamic::Object>();
  auto name = obj.find("name");
  ASSERT_NE(name, obj.end());
  ASSERT_NE(name->second.As<std::string>(), nullptr);
  EXPECT_EQ(*name->second.As<std::string>(), "x");

  std::shared_ptr<sql::Rows> rows;
  ASSERT_FALSE(pg.db->Table("ormcore_widgets")->Select("name")->Order("name")->Rows(&rows));
  std::vector<std::string> seen;
  while (rows->Next()) {
    // Each row is read into a fresh text, so nothing carries over from the row before.
    std::string s;
    rows->Scan(&s);
    seen.push_back(s);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"x", "y"}));

  std::shared_ptr<sql::Row> row =
      pg.db->Raw("SELECT qty FROM ormcore_widgets WHERE name = 'y'")->Row();
  ASSERT_NE(row, nullptr);
  int64_t q = 0;
  EXPECT_FALSE(row->Scan(&q));
  EXPECT_EQ(q, 5);
}

// Scan traces the statement its inner row chain recorded: the values are
// written in only when the handle's logger is at Info.
TEST(FinisherPG, ScanTracesValuesOnlyAtInfo) {
  // At Warn the trace keeps the placeholder $1 and the value stays out of the log; at Info the
  // value is written in its place. The destination receives the value at both levels.
  OPEN_PG(pg);
  for (auto [level, want] : {std::pair{logger::Warn, "SELECT $1::text"},
                             std::pair{logger::Info, "SELECT 'Bearer s3cr3t'::text"}}) {
    auto log = std::make_shared<testing::RecordingLogger>();
    log->level = level;
    velmar::Session s;
    s.Logger = log;
    auto got = reflect::Ptr<std::string>::Make();
    DBPtr r = pg.db->Session(s)->Raw("SELECT ?::text", {"Bearer s3cr3t"})->Scan(got);
    ASSERT_FALSE(r->Error) << r->Error.Message();
    EXPECT_EQ(*got, "Bearer s3cr3t");
    // One entry is expected: the trace of the inner row chain goes to the recorder, and only
    // Scan's own reaches this logger.
    EXPECT_EQ(log->Traces(), std::vector<std::string>{want}) << level;
  }
}

TEST(FinisherPG, ScanReportsItsErrorOnce) {
  OPEN_PG(pg);
  auto dest = reflect::Ptr<int64_t>::Make();
  DBPtr r = pg.db->Raw("SELECT no_such_column FROM ormcore_widgets")->Scan(dest);
  ASSERT_TRUE(r->Error);
  const std::string m = r->Error.Message();
  // The test takes "; " as the mark of several errors joined into one. It would appear if Scan
  // added the error that the row chain had already recorded.
  EXPECT_EQ(m.find("; "), std::string::npos) << m;
}

TEST(FinisherPG, CorruptJSONColumnIsReportedNotEmptied) {
  OPEN_PG(pg);
  // The row is written with plain SQL, as Create would encode the list as valid JSON. Key 41 is
  // given so that the messages can be matched to it.
  pg.db->Exec("INSERT INTO ormcore_widgets (id, name, qty, tags) VALUES (41, 'bad', 1, '{oops')");
  auto list = reflect::Dynamic::Of(Widgets{});
  DBPtr r = pg.db->Find(list);
  ASSERT_TRUE(r->Error);
  EXPECT_NE(r->Error.Message().find("table ormcore_widgets, column tags, row 41"),
            std::string::npos)
      << r->Error.Message();
  bool warned = false;
  for (const std::string& l : pg.log->Lines()) {
    // rfind with position 0 is a prefix test, so the decoder's own wording after the row number
    // does not matter.
    warned |= l.rfind("warn: failed to read table ormcore_widgets, column tags, row 41", 0) == 0;
  }
  EXPECT_TRUE(warned);
}

// A listing of records held by reference decodes its JSON columns as its
// rows arrive, on several processors once they hold enough text: every
// record still gets its own value, and corrupt columns are reported in row
// order.
TEST(FinisherPG, ListedJSONColumnsDecodeIntoTheirOwnRecords) {
  struct Case {
    const char* name;
    size_t tagBytes;
  };
  // With 40 rows the first case holds a few hundred bytes of tags and the second about 640 KiB, so
  // that both ways of decoding are covered.
  for (const Case& c : {Case{"short texts, decoded in turn", 8}, Case{"long texts", 16 * 1024}}) {
    SCOPED_TRACE(c.name);
    // Opened inside the loop, so each pass drops its schema at the end and starts with an empty
    // table.
    OPEN_PG(pg);
    constexpr int kRows = 40;
    for (int id = 1; id <= kRows; id++) {
      // Rows 7 and 23 lack the closing bracket. The others hold a run of one letter and their own
      // number: rows 1 and 27 share the letter b, as 27 % 26 is 1, and only the number shows a
      // value that landed in the wrong record.
      const std::string tags = id == 7 || id == 23
                                   ? "[\"" + std::string(c.tagBytes, 'x') + "\""
                                   : "[\"" + std::string(c.tagBytes, 'a' + id % 26) + "\",\"" +
                                         std::to_string(id) + "\"]";
      pg.db->Exec("INSERT INTO ormcore_widgets (id, name, qty, tags) VALUES (?, ?, ?, ?)",
                  {id, "w" + std::to_string(id), id, tags});
    }
    // The elements are references to records, not records as in the other listings.
    auto list = reflect::Dynamic::Of(reflect::Slice<reflect::Ptr<OrmcoreWidget>>{});
    DBPtr r = pg.db->Order("id")->Find(list);
    ASSERT_TRUE(r->Error);
    const std::string m = r->Error.Message();
    const size_t first = m.find("table ormcore_widgets, column tags, row 7:");
    const size_t second = m.find("table ormcore_widgets, column tags, row 23:");
    ASSERT_NE(first, std::string::npos) << m;
    ASSERT_NE(second, std::string::npos) << m;
    // Both failures stand in one message, the lower row first, whichever was decoded first.
    EXPECT_LT(first, second) << m;
    std::vector<std::string> warned;
    for (const std::string& l : pg.log->Lines()) {
      if (l.rfind("warn: failed to read table ormcore_widgets", 0) == 0) {
        // The search starts at 28, past the colon after "warn", so the cut falls at the colon
        // behind the row number and drops the decoder's text.
        warned.push_back(l.substr(0, l.find(':', 28)));
      }
    }
    EXPECT_EQ(warned, (std::vector<std::string>{
                          "warn: failed to read table ormcore_widgets, column tags, row 7",
                          "warn: failed to read table ormcore_widgets, column tags, row 23"}));
    const auto& rows = *list.As<reflect::Slice<reflect::Ptr<OrmcoreWidget>>>();
    // A broken column does not take its row out of the list: all 40 are there, and only the tags
    // of 7 and 23 go unchecked.
    ASSERT_EQ(rows.size(), static_cast<size_t>(kRows));
    for (int id = 1; id <= kRows; id++) {
      const OrmcoreWidget& w = *rows[id - 1];
      EXPECT_EQ(w.ID, id);
      if (id == 7 || id == 23) continue;
      EXPECT_EQ(w.Tags, (reflect::Slice<std::string>{std::string(c.tagBytes, 'a' + id % 26),
                                                     std::to_string(id)}))
          << id;
    }
  }
}

// The rows of such a listing are read as the server sends them: the JSON
// columns of the first rows are taken up while a later row is still being
// made, and a statement that fails after some rows fails the listing.
TEST(FinisherPG, ListedJSONColumnsAreTakenUpAsTheRowsArrive) {
  OPEN_PG(pg);
  const std::string tags = "[\"" + std::string(100 * 1024, 't') + "\"]";
  for (int id = 1; id <= 40; id++) {
    pg.db->Exec("INSERT INTO ormcore_widgets (id, name, qty, tags) VALUES (?, ?, ?, ?)",
                {id, "w" + std::to_string(id), id, tags});
  }
  using Clock = std::chrono::steady_clock;
  // Zero stands for "no column offered yet". The exchange succeeds only while it is zero, so later
  // calls, possibly on other threads, leave the first time in place.
  std::atomic<Clock::rep> firstOffer{0};
  JSONColumnReader reader = [&](void*, std::string_view, std::string_view) {
    // Set anew in each call, because a failed exchange overwrites it with the stored time.
    Clock::rep none = 0;
    firstOffer.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
    // Returning false leaves the value to the usual decoding, which is why each Tags below still
    // holds its one entry.
    return false;
  };
  auto list = reflect::Dynamic::Of(reflect::Slice<reflect::Ptr<OrmcoreWidget>>{});
  // The server makes row 3 half a second after rows 1 and 2.
  DBPtr r = pg.db->Set(std::string(kJSONColumnReaderSetting), reader)
                ->Where("id <= 2 OR (id = 3 AND pg_sleep(0.5) IS NOT NULL)")
                ->Find(list);
  const Clock::time_point end = Clock::now();
  ASSERT_FALSE(r->Error) << r->Error.Message();
  const auto& rows = *list.As<reflect::Slice<reflect::Ptr<OrmcoreWidget>>>();
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& w : rows) EXPECT_EQ(w->Tags.size(), 1u) << w->ID;
  ASSERT_NE(firstOffer.load(), 0);
  // If columns were taken up only after the last row, this gap would be close to zero. The server
  // waits 500 ms before row 3, so a bound of 300 ms leaves 200 ms for delays.
  EXPECT_GE(end - Clock::time_point(Clock::duration(firstOffer.load())),
            std::chrono::milliseconds(300));

  list = reflect::Dynamic::Of(reflect::Slice<reflect::Ptr<OrmcoreWidget>>{});
  // For id 30 the divisor is 0 and the statement fails. For every other id the quotient lies
  // between -10 and 10, so the condition itself filters nothing out.
  r = pg.db->Order("id")->Where("10 / (30 - id) > -100")->Find(list);
  ASSERT_TRUE(r->Error);
  EXPECT_NE(r->Error.Message().find("division by zero"), std::string::npos) << r->Error.Message();
  // The connection serves the next statement.
  EXPECT_EQ(CountRows(*pg.db), 40);
}

// Many listings at once, each with a deadline of a few milliseconds that
// may end it while its rows still arrive and their JSON columns are being
// decoded: each listing is whole or fails with its deadline.
TEST(FinisherPG, ListingsCutShortByTheirDeadlines) {
  OPEN_PG(pg);
  constexpr int kRows = 40;
  for (int id = 1; id <= kRows; id++) {
    pg.db->Exec("INSERT INTO ormcore_widgets (id, name, qty, tags) VALUES (?, ?, ?, ?)",
                {id, "w", id, "[\"" + std::string(16 * 1024, 'a' + id % 26) + "\"]"});
  }
  std::atomic<int> whole{0}, cut{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value, because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      // The short deadlines are spread over 1 to 25 ms, so they fall at different points of a
      // listing: thread 1 at i = 3 gets 1 + 10 % 25, which is 11 ms.
      for (int i = 0; i < 25; ++i) {
        // The last listing of each thread has room to finish on a busy
        // machine.
        const std::chrono::milliseconds timeout(i == 24 ? 5000 : 1 + (t * 7 + i) % 25);
        auto [ctx, cancel] = base::WithTimeout(base::Background(), timeout);
        auto list = reflect::Dynamic::Of(reflect::Slice<reflect::Ptr<OrmcoreWidget>>{});
        DBPtr r = pg.db->WithContext(ctx)->Order("id")->Find(list);
        // Called only after Find has returned, so an error comes from the deadline and not from
        // this cancel.
        cancel();
        if (r->Error) {
          // The deadline must be the reported reason; a broken connection or a half-decoded column
          // would show up as some other error.
          EXPECT_TRUE(base::Is(r->Error, base::DeadlineExceeded)) << r->Error.Message();
          ++cut;
          continue;
        }
        const auto& rows = *list.As<reflect::Slice<reflect::Ptr<OrmcoreWidget>>>();
        EXPECT_EQ(rows.size(), static_cast<size_t>(kRows));
        for (const auto& w : rows) {
          // A listing without an error must be complete, with each row's letter still matching its
          // own key.
          EXPECT_EQ(w->Tags, reflect::Slice<std::string>{std::string(16 * 1024, 'a' + w->ID % 26)});
        }
        ++whole;
      }
    });
  }
  for (auto& th : threads) th.join();
  // Eight threads with 25 listings each make 200, and each ends as either whole or cut. The next
  // two lines make sure that both outcomes did occur.
  EXPECT_EQ(whole + cut, 200);
  EXPECT_GT(whole, 0);
  EXPECT_GT(cut, 0);
  // Counting on the same handle shows that it still works after the listings that were cut off.
  EXPECT_EQ(CountRows(*pg.db), kRows);
}

TEST(FinisherPG, FirstOrInitAndFirstOrCreate) {
  OPEN_PG(pg);
  auto w = reflect::Ptr<OrmcoreWidget>::Make();
  // The empty Name in the attrs is zero and so is skipped; only Qty 4 is taken over. The next
  // count shows that FirstOrInit wrote no row.
  DBPtr r = pg.db->Attrs({reflect::Dynamic::Of(W("", 4))})->FirstOrInit(w, {"name = ?", "init"});
  EXPECT_FALSE(r->Error);
  EXPECT_EQ(w->Qty, 4);
  EXPECT_EQ(CountRows(*pg.db), 0);

  // A map condition becomes an equality, so its value can be copied into the new record: Name
  // turns into "made" without being in the attrs.
  reflect::Dynamic::Object cond{{"name", reflect::Dynamic::Of(std::string("made"))}};
  auto c = reflect::Ptr<OrmcoreWidget>::Make();
  r = pg.db->Attrs({reflect::Dynamic::Of(W("", 6))})
          ->FirstOrCreate(c, {reflect::Dynamic::Of(cond)});
  ASSERT_FALSE(r->Error) << r->Error.Message();
  EXPECT_EQ(c->Name, "made");
  EXPECT_EQ(c->Qty, 6);
  EXPECT_GT(c->ID, 0);

  // Found, without Assign: the handle the call was made on comes back.
  DBPtr base = pg.db->Where("qty > ?", {0});
  auto again = reflect::Ptr<OrmcoreWidget>::Make();
  // Compares the handles themselves, not their contents: the lookup ran on an instance of its own.
  EXPECT_EQ(base->FirstOrCreate(again), base);
  EXPECT_EQ(again->Name, "made");

  // Found, with Assign: the row is updated.
  auto upd = reflect::Ptr<OrmcoreWidget>::Make();
  reflect::Dynamic::Object assign{{"qty", reflect::Dynamic::Of(int64_t(9))}};
  r = pg.db->Where("name = ?", {"made"})
          ->Assign({reflect::Dynamic::Of(assign)})
          ->FirstOrCreate(upd);
  ASSERT_FALSE(r->Error) << r->Error.Message();
  auto back = reflect::Ptr<OrmcoreWidget>::Make();
  // Read again through the key, so the check is on the stored row and not on the record passed to
  // the call.
  pg.db->First(back, {c->ID});
  EXPECT_EQ(back->Qty, 9);
}

TEST(FinisherPG, FindInBatches) {
  OPEN_PG(pg);
  Widgets ws;
  for (int i = 0; i < 5; i++) ws.push_back(W("f" + std::to_string(i), i));
  ASSERT_FALSE(pg.db->Create(reflect::Ptr<Widgets>::Make(ws))->Error);
  std::vector<std::pair<int, size_t>> batches;
  auto dest = reflect::Ptr<Widgets>::Make();
  DBPtr r = pg.db->FindInBatches(dest, 2, [&](DBPtr, int batch) {
    // The same destination is filled again for each batch, so its size inside the callback is that
    // of the current batch alone.
    batches.emplace_back(batch, dest->size());
    return base::Error();
  });
  ASSERT_FALSE(r->Error) << r->Error.Message();
  EXPECT_EQ(r->RowsAffected, 5);
  // Five rows in twos give 2, 2 and 1; the third batch is short, so no fourth query follows.
  EXPECT_EQ(batches, (std::vector<std::pair<int, size_t>>{{1, 2}, {2, 2}, {3, 1}}));

  base::Error stop = base::New("stop");
  int calls = 0;
  r = pg.db->FindInBatches(dest, 2, [&](DBPtr, int) {
    calls++;
    return stop;
  });
  EXPECT_TRUE(base::Is(r->Error, stop));
  // The callback's error ends the paging after one batch, although more rows were waiting.
  EXPECT_EQ(calls, 1);
}

TEST(TransactionPG, CommitRollbackAndNestedSavepoints) {
  OPEN_PG(pg);
  base::Error failed = base::New("failed");
  // Returning an error from the function undoes its work, and that same error comes back to the
  // caller.
  EXPECT_TRUE(base::Is(pg.db->Transaction([&](DBPtr tx) {
    tx->Create(reflect::Ptr<OrmcoreWidget>::Make(W("rolled", 1)));
    return failed;
  }),
                       failed));
  EXPECT_EQ(CountRows(*pg.db), 0);

  base::Error err = pg.db->Transaction([&](DBPtr tx) {
    tx->Create(reflect::Ptr<OrmcoreWidget>::Make(W("outer", 1)));
    // A transaction begun inside an open one is undone on its own: its failure takes back "inner"
    // but not the "outer" row written before it.
    base::Error inner = tx->Transaction([&](DBPtr tx2) {
      tx2->Create(reflect::Ptr<OrmcoreWidget>::Make(W("inner", 1)));
      return failed;
    });
    EXPECT_TRUE(base::Is(inner, failed));
    // The outer transaction is still open and sees its own row.
    EXPECT_EQ(CountRows(*tx), 1);
    return base::Error();
  });
  EXPECT_FALSE(err) << err.Message();
  auto names = reflect::Dynamic::Of(reflect::Slice<std::string>{});
  pg.db->Table("ormcore_widgets")->Pluck("name", names);
  EXPECT_EQ(*names.As<reflect::Slice<std::string>>(), reflect::Slice<std::string>{"outer"});

  // An exception undoes the work just as a returned error does, and still reaches the caller.
  EXPECT_THROW(pg.db->Transaction([&](DBPtr tx) -> base::Error {
    tx->Create(reflect::Ptr<OrmcoreWidget>::Make(W("thrown", 1)));
    throw std::runtime_error("boom");
  }),
               std::runtime_error);
  EXPECT_EQ(CountRows(*pg.db), 1);

  DBPtr tx = pg.db->Begin();
  ASSERT_FALSE(tx->Error);
  DBPtr nested = tx->Begin();
  // Begin on a handle that is already in a transaction fails, but leaves the connection as it was,
  // so the outer one can still be committed.
  EXPECT_TRUE(base::Is(nested->Error, ErrInvalidTransaction));
  EXPECT_EQ(nested->Statement->ConnPool, tx->Statement->ConnPool);
  EXPECT_FALSE(tx->Commit()->Error);
  // The first commit has ended the transaction, so a second has nothing left to act on.
  EXPECT_TRUE(tx->Commit()->Error);
}

TEST(TransactionPG, ConnectionRunsOnOneConnection) {
  OPEN_PG(pg);
  base::Error err = pg.db->Connection([](DBPtr tx) {
    // SET lasts for one server connection. The SHOW below sees the name only because both
    // statements run on the same one; a pool could otherwise hand out another.
    tx->Exec("SET application_name = 'ormcore_conn'");
    std::string name;
    auto dest = reflect::Ptr<std::string>::Make();
    tx->Raw("SHOW application_name")->Scan(dest);
    EXPECT_EQ(*dest, "ormcore_conn");
    return tx->Error;
  });
  EXPECT_FALSE(err) << err.Message();
}

TEST(ConcurrencyPG, TwoWritersCreateOneRow) {
  // FirstOrCreate needs the unique name to collide on, as its records get different keys. Save
  // collides on the primary key 7777 instead.
  OPEN_PG(pg, /*unique_name=*/true);
  struct Case {
    const char* name;
    std::function<DBPtr(DB&)> write;
  };
  std::vector<Case> cases = {
      {"FirstOrCreate",
       [](DB& db) {
         auto w = reflect::Ptr<OrmcoreWidget>::Make();
         reflect::Dynamic::Object cond{{"name", reflect::Dynamic::Of(std::string("race1"))}};
         return db.FirstOrCreate(w, {reflect::Dynamic::Of(cond)});
       }},
      {"Save fallback",
       [](DB& db) {
         auto w = reflect::Ptr<OrmcoreWidget>::Make(W("race2", 1));
         w->ID = 7777;
         return db.Save(w);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pg.db->Exec("DELETE FROM ormcore_widgets");
    // Which writer gets ahead differs from run to run, so the race is repeated, each time on an
    // emptied table.
    for (int round = 0; round < 5; round++) {
      pg.db->Exec("DELETE FROM ormcore_widgets");
      std::atomic<int> ok{0}, dup{0}, other{0};
      std::vector<std::thread> ts;
      for (int i = 0; i < 2; i++) {
        ts.emplace_back([&] {
          // Both writers may look the row up before either has inserted it. Both then insert, and
          // the server lets only one through.
          DBPtr r = c.write(*pg.db);
          if (!r->Error) {
            ok++;
          } else if (base::Is(r->Error, ErrDuplicatedKey)) {
            dup++;
          } else {
            other++;
          }
        });
      }
      for (auto& t : ts) t.join();
      EXPECT_EQ(other.load(), 0);
      // Two outcomes are right: one success and one duplicate, or two successes when the second
      // writer started late enough to find the row. Either way exactly one row remains.
      EXPECT_GE(ok.load(), 1);
      EXPECT_EQ(CountRows(*pg.db), 1);
    }
  }
}

}  // namespace
}  // namespace norq::velmar

namespace norq::velmar {
namespace {

// The MySQL paths that differ: the last insert identifier instead of
// RETURNING, its own quoting and placeholders, and save points.
TEST(FinisherMySQL, CreateSaveCountAndNestedTransaction) {
  const char* host = std::getenv("NORQ_TEST_MYSQL_HOST");
  if (host == nullptr) {
    const char* req = std::getenv("NORQ_TEST_REQUIRE_SERVICES");
    if (req != nullptr && std::string(req) == "1") FAIL() << "no MariaDB";
    GTEST_SKIP() << "NORQ_TEST_MYSQL_HOST is not set";
  }
  std::string dsn = std::string(std::getenv("NORQ_TEST_MYSQL_USER")) + ":" +
                    std::getenv("NORQ_TEST_MYSQL_PASSWORD") + "@tcp(" + host + ":" +
                    std::getenv("NORQ_TEST_MYSQL_PORT") + ")/" + std::getenv("NORQ_TEST_MYSQL_DB") +
                    "?parseTime=true";
  auto config = std::make_shared<Config>();
  config->Logger = std::make_shared<testing::RecordingLogger>();
  DBPtr db;
  ASSERT_FALSE(Open(dialect::mysql::Open(dsn), {config}, &db));
  db->Exec("DROP TABLE IF EXISTS ormcore_widgets");
  ASSERT_FALSE(db->Exec("CREATE TABLE ormcore_widgets (id bigint AUTO_INCREMENT PRIMARY KEY, "
                        "name varchar(64), qty bigint, tags text)")
                   ->Error);

  Widgets ws = {W("a", 1), W("b", 2)};
  auto list = reflect::Ptr<Widgets>::Make(ws);
  DBPtr r = db->Create(list);
  ASSERT_FALSE(r->Error) << r->Error.Message();
  EXPECT_GT((*list)[0].ID, 0);
  // MySQL reports a single identifier for an insert of several rows, so the second record's key is
  // worked out from it by counting up.
  EXPECT_EQ((*list)[1].ID, (*list)[0].ID + 1);

  auto ghost = reflect::Ptr<OrmcoreWidget>::Make(W("ghost", 3));
  ghost->ID = 500;
  // No row has key 500, so the update changes nothing and the lookup leads to an insert; with the
  // two rows above that makes 3.
  ASSERT_FALSE(db->Save(ghost)->Error);
  int64_t n = 0;
  db->Model(reflect::Dynamic::Of(OrmcoreWidget{}))->Count(&n);
  EXPECT_EQ(n, 3);

  base::Error failed = base::New("failed");
  base::Error err = db->Transaction([&](DBPtr tx) {
    tx->Create(reflect::Ptr<OrmcoreWidget>::Make(W("outer", 1)));
    // The inner failure goes back to its save point only, so "outer" is committed and "inner" is
    // missing from the names below.
    EXPECT_TRUE(base::Is(tx->Transaction([&](DBPtr tx2) {
      tx2->Create(reflect::Ptr<OrmcoreWidget>::Make(W("inner", 1)));
      return failed;
    }),
                         failed));
    return base::Error();
  });
  EXPECT_FALSE(err) << err.Message();
  auto names = reflect::Dynamic::Of(reflect::Slice<std::string>{});
  db->Table("ormcore_widgets")->Order("id")->Pluck("name", names);
  // The generated key of "outer" comes after "ghost", because AUTO_INCREMENT continues above the
  // explicitly stored 500.
  EXPECT_EQ(*names.As<reflect::Slice<std::string>>(),
            (reflect::Slice<std::string>{"a", "b", "ghost", "outer"}));
  db->Exec("DROP TABLE IF EXISTS ormcore_widgets");
}

}  // namespace
}  // namespace norq::velmar
