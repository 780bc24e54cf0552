// Query, Count and Aggregate against the test PostgreSQL, in a schema of
// the test process's own (through the connection's search path): the
// same documents return what a document store would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "persistent/internal/driver/postgres/postgres_driver.h"
#include "persistent/internal/driver/postgres/query_values.h"
#include "persistent/internal/driver/postgres/testing_pgquery_test.h"
#include "persistent/utils/no_rows.h"
#include "sql/db.h"

namespace norq::persistent::internal::driver::postgres {
namespace {

using model::Any;
using model::DBM;
using pgquery_testing::QRow;
using List = reflect::Dynamic::List;

// The ids ascend, and hex texts of equal length sort like their numbers, so primary-key order is
// Alice, abc, ABxC, b_c. OneRecord relies on this.
const model::ObjectID kId1 = model::ObjectIDHex("65b9a0000000000000000001");
const model::ObjectID kId2 = model::ObjectIDHex("65b9a0000000000000000002");
const model::ObjectID kId3 = model::ObjectIDHex("65b9a0000000000000000003");
const model::ObjectID kId4 = model::ObjectIDHex("65b9a0000000000000000004");

// A text that does not parse marks the test as failed, but the function still returns, so the
// caller runs on.
base::Time Day(const char* text) {
  base::Time t;
  EXPECT_FALSE(base::ParseTime("2006-01-02T15:04:05Z07:00", text, &t)) << text;
  return t;
}

// Gives each test a connected driver and a new schema whose table t holds the same four rows.
// Tests may therefore add tables or close the pool without affecting one another.
class PgQueryServer : public ::testing::Test {
 protected:
  // The driver connects before its schema exists. PostgreSQL accepts a search path that names an
  // absent schema, so the same connection can then create it, and the unqualified names that
  // follow land there.
  void SetUp() override {
    const char* dsn = std::getenv("NORQ_TEST_PG_DSN");
    if (dsn == nullptr) {
      // Without a server the tests are skipped, unless this variable is "1", which turns the skip
      // into a failure.
      const char* req = std::getenv("NORQ_TEST_REQUIRE_SERVICES");
      if (req != nullptr && std::string(req) == "1") FAIL() << "NORQ_TEST_PG_DSN is not set";
      GTEST_SKIP() << "NORQ_TEST_PG_DSN is not set";
    }
    // The process id keeps test processes running side by side on one machine apart. Ids come
    // round again, hence the DROP SCHEMA IF EXISTS before the schema is created.
    schema_ = "pgquery_s" + std::to_string(::getpid());
    opts_.Type = "postgres";
    // The option is appended after a blank, so the DSN has to be in keyword=value form and not a
    // URL.
    opts_.ConnectionString = std::string(dsn) + " options=-csearch_path=" + schema_;
    ASSERT_FALSE(NewPostgresDriver(&opts_, &d_));
    Exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
    Exec("CREATE SCHEMA " + schema_);
    const char* columns =
        " (id text PRIMARY KEY, name text, meta_org text, age bigint, hits bigint, "
        "created timestamptz)";
    Exec(std::string("CREATE TABLE t") + columns);
    // The rows are picked to tell near misses apart. The name b_c holds a LIKE wildcard, and ABxC
    // would match it if "_" stood for any character. b_c is also the only row with a NULL created.
    Exec(
        "INSERT INTO t VALUES "
        "('" +
        kId1.Hex() +
        "', 'Alice', 'o1', 30, 5, '2024-01-31T10:00:00Z'),"
        "('" +
        kId2.Hex() +
        "', 'abc', 'o1', 17, 3, '2024-02-01T10:00:00Z'),"
        "('" +
        kId3.Hex() +
        "', 'ABxC', 'o2', 70, 1, '2024-02-02T10:00:00Z'),"
        "('" +
        kId4.Hex() + "', 'b_c', 'o2', 40, 0, NULL)");
    row_.Table = "t";
  }
  // Runs after a skipped or failed SetUp as well, when there may be no driver, so d_ is tested
  // first.
  void TearDown() override {
    if (d_ && d_->db()) Exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
  }
  // An assertion here returns from this helper only; the calling test continues with the failure
  // recorded.
  void Exec(const std::string& q) {
    base::Error err = d_->db()->Exec(q)->Error;
    ASSERT_FALSE(err) << q << ": " << err.Message();
  }
  // The names of the rows q finds, in the order they come.
  std::vector<std::string> Names(const DBM& q, base::Error* err = nullptr) {
    // A slice as destination makes Query take its list path, where finding nothing is an empty
    // result and not an error.
    reflect::Slice<QRow> rows;
    base::Error e = d_->Query(ctx_, model::DBObject(&row_), model::AnyPtr(&rows), q);
    if (err != nullptr) *err = e;
    // An error fails the test only when the caller passed no err to receive it. Either way the
    // names collected so far are returned.
    EXPECT_FALSE(e && err == nullptr) << e.Message();
    std::vector<std::string> names;
    for (const QRow& r : rows) names.push_back(r.Name);
    return names;
  }

  base::Context ctx_ = base::Background();
  types::ClientOpts opts_;
  std::shared_ptr<driver> d_;
  std::string schema_;
  QRow row_;
};

// Runs each query document against the four rows and compares the names found, order included.
TEST_F(PgQueryServer, QueriesMatchWhatADocumentStoreReturns) {
  struct Case {
    const char* what;
    DBM q;
    std::vector<std::string> want;
  };
  const DBM byName{{"_sort", Any("name")}};
  // Adds the sort by name to a copy of the query, so cases with several rows have a fixed order.
  // The expected order is by bytes, capitals first: ABxC, Alice, abc, b_c.
  auto sorted = [&](DBM q) {
    q["_sort"] = Any("name");
    return q;
  };
  // The ages are 30, 17, 70 and 40. The range above 18 and below 65 keeps 30 and 40; sorting by
  // "-age" gives 70, 40, 30, 17, of which offset 1 and limit 2 leave 40 and 30. In the "$or" case
  // ABxC passes by its org and age, abc by its name, and both have at least one hit.
  const Case cases[] = {
      {"everything", byName, {"ABxC", "Alice", "abc", "b_c"}},
      {"_id as an ObjectID", DBM{{"_id", Any(kId2)}}, {"abc"}},
      {"$in on ObjectIDs",
       sorted(DBM{{"_id", Any(DBM{{"$in", Any(reflect::Slice<model::ObjectID>{kId1, kId3})}})}}),
       {"ABxC", "Alice"}},
      {"$i is whole-text and ignores case",
       DBM{{"name", Any(DBM{{"$i", Any("ALICE")}})}},
       {"Alice"}},
      {"$i takes its operand literally", DBM{{"name", Any(DBM{{"$i", Any("b%")}})}}, {}},
      {"$text finds a substring ignoring case",
       DBM{{"name", Any(DBM{{"$text", Any("BX")}})}},
       {"ABxC"}},
      {"$text takes _ literally", DBM{{"name", Any(DBM{{"$text", Any("b_c")}})}}, {"b_c"}},
      {"range",
       sorted(DBM{{"age", Any(DBM{{"$gt", Any(18)}, {"$lt", Any(65)}})}}),
       {"Alice", "b_c"}},
      {"$ne", sorted(DBM{{"age", Any(DBM{{"$ne", Any(int64_t(30))}})}}), {"ABxC", "abc", "b_c"}},
      {"$or beside a condition",
       sorted(DBM{{"$or", Any(List{Any(DBM{{"meta_org", Any("o2")}, {"age", Any(70)}}),
                                   Any(DBM{{"name", Any("abc")}})})},
                  {"hits", Any(DBM{{"$gte", Any(1)}})}}),
       {"ABxC", "abc"}},
      {"dotted key", sorted(DBM{{"meta.org", Any("o1")}}), {"Alice", "abc"}},
      {"null value", DBM{{"created", reflect::Dynamic()}}, {"b_c"}},
      {"list value",
       sorted(DBM{{"name", Any(reflect::Slice<std::string>{"abc", "b_c", "z"})}}),
       {"abc", "b_c"}},
      {"sort descending, paging",
       DBM{{"_sort", Any("-age")}, {"_limit", Any(2)}, {"_offset", Any(1)}},
       {"b_c", "Alice"}},
      {"nothing matches: an empty list", DBM{{"name", Any("nobody")}}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Names(c.q), c.want) << c.what;
}

// A single struct as destination takes the other path of Query: one row, with no match reported as
// an error.
TEST_F(PgQueryServer, OneRecord) {
  QRow got;
  ASSERT_FALSE(
      d_->Query(ctx_, model::DBObject(&row_), model::AnyPtr(&got), DBM{{"meta_org", Any("o2")}}));
  // The first match in primary-key order.
  EXPECT_EQ(got.Name, "ABxC");
  // Both ABxC and b_c belong to o2; kId3 is below kId4, so ABxC is the one returned.
  EXPECT_EQ(got.ID, kId3);
  EXPECT_EQ(got.Age, 70);

  base::Error err =
      d_->Query(ctx_, model::DBObject(&row_), model::AnyPtr(&got), DBM{{"name", Any("nobody")}});
  EXPECT_TRUE(utils::IsErrNoRows(err)) << err.Message();

  // The record is checked before the destination. A valid record with a nil result gets the
  // pointer message, and a nil record gets ErrorNilObject whatever the result is.
  EXPECT_EQ(d_->Query(ctx_, model::DBObject(&row_), model::AnyPtr(), DBM{}).Message(),
            "result must be a pointer");
  EXPECT_EQ(d_->Query(ctx_, model::DBObject(), model::AnyPtr(&got), DBM{}), ErrorNilObject);
}

TEST_F(PgQueryServer, Count) {
  struct Case {
    std::vector<DBM> filters;
    int64_t want;
  };
  // Count applies a filter only when it is given exactly one, so both no filter and two filters
  // count all four rows. The "$text" case finds "b" in abc, ABxC and b_c, ignoring case.
  const Case cases[] = {
      {{}, 4},
      {{DBM{{"meta_org", Any("o1")}}}, 2},
      {{DBM{{"name", Any(DBM{{"$text", Any("b")}})}}}, 3},
      {{DBM{{"meta_org", Any("o1")}}, DBM{{"age", Any(1)}}}, 4},
      {{DBM{{"meta_org", Any("none")}}}, 0},
  };
  for (const Case& c : cases) {
    // Starts at -1 so that an expected 0 can only come from Count having written it.
    int64_t n = -1;
    ASSERT_FALSE(d_->Count(ctx_, model::DBObject(&row_), c.filters, &n));
    EXPECT_EQ(n, c.want);
  }

  QRow missing;
  missing.Table = "no_such_table";
  int64_t n = -1;
  // The missing table is found by the catalogue query, before any count runs, and the count has
  // already been set to 0 by then.
  EXPECT_EQ(d_->Count(ctx_, model::DBObject(&missing), {}, &n), ErrorCollectionNotFound);
  EXPECT_EQ(n, 0);
}

TEST_F(PgQueryServer, CountDuringAnOutageReportsIt) {
  // The pool under the handle stops answering while the driver still
  // counts as open: that is an outage, not a missing table.
  ASSERT_FALSE(d_->sqlDB()->Close());
  int64_t n = -1;
  // The catalogue query is the first statement to reach the closed pool, and its error has to come
  // back as it is.
  base::Error err = d_->Count(ctx_, model::DBObject(&row_), {}, &n);
  ASSERT_TRUE(err);
  EXPECT_NE(err, ErrorCollectionNotFound) << err.Message();
  EXPECT_EQ(n, 0);
  d_.reset();
  // The schema goes with a fresh driver.
  ASSERT_FALSE(NewPostgresDriver(&opts_, &d_));
}

// With sharding on, the query reads the day tables t_YYYYMMDD that lie within its date bounds in
// place of t.
TEST_F(PgQueryServer, DateShardedUnionOfDayTables) {
  // The query below covers 31 January to 2 February, so the first and last of these days lie just
  // outside it.
  const char* days[] = {"20240130", "20240131", "20240201", "20240202", "20240203"};
  for (const char* day : days) {
    const std::string table = std::string("t_") + day;
    Exec("CREATE TABLE " + table + " (LIKE t)");
    // Cuts the day into a date: "20240131" becomes 2024-01-31T12:00:00Z. Noon keeps the row well
    // within its own day.
    const std::string at = std::string(day).substr(0, 4) + "-" + std::string(day).substr(4, 2) +
                           "-" + std::string(day).substr(6, 2) + "T12:00:00Z";
    Exec("INSERT INTO " + table + " VALUES ('" + model::NewObjectID().Hex() + "', 'n" + day +
         "', 'o1', 1, 1, '" + at + "')");
  }
  // Not day tables of t: a 7-digit day, and another table's day.
  Exec("CREATE TABLE t_2024020 (LIKE t)");
  // The copied row is named n20240201, so if this table or the next were taken for a day table of
  // t, that name would appear twice in the result.
  Exec("INSERT INTO t_2024020 SELECT * FROM t_20240201");
  Exec("CREATE TABLE t_extra_20240201 (LIKE t)");
  Exec("INSERT INTO t_extra_20240201 SELECT * FROM t_20240201");

  // Sharding needs both the flag and the options, and NewPostgresDriver leaves the options unset.
  d_->options = std::make_shared<types::ClientOpts>(opts_);
  d_->TableSharding = true;
  const DBM q{{"_date_sharding", Any("created")},
              {"created", Any(DBM{{"$gte", Any(Day("2024-01-31T00:00:00Z"))},
                                  {"$lte", Any(Day("2024-02-02T23:59:59Z"))}})},
              {"_sort", Any("name")}};
  // Alice, abc and ABxC in t were also created within these bounds. Their absence shows that the
  // base table is not part of the union.
  EXPECT_EQ(Names(q), (std::vector<std::string>{"n20240131", "n20240201", "n20240202"}));

  int64_t n = -1;
  ASSERT_FALSE(d_->Count(ctx_, model::DBObject(&row_), {q}, &n));
  EXPECT_EQ(n, 3);
  // One record from the union: the first in identifier order, which is
  // the order the day tables were filled in.
  QRow first;
  ASSERT_FALSE(d_->Query(ctx_, model::DBObject(&row_), model::AnyPtr(&first), q));
  EXPECT_EQ(first.Name, "n20240131");

  // Bounds that no day table lies between leave the base table.
  const DBM before{{"_date_sharding", Any("created")},
                   {"created", Any(DBM{{"$gte", Any(Day("2023-01-01T00:00:00Z"))},
                                       {"$lte", Any(Day("2023-01-02T00:00:00Z"))}})}};
  // The base table has no row from 2023, so the fallback succeeds with an empty list.
  EXPECT_EQ(Names(before), std::vector<std::string>{});

  base::Error err;
  // Passing err lets Names hand back the refusal without failing the test.
  Names(DBM{{"_date_sharding", Any("created")},
            {"created", Any(DBM{{"$gte", Any(Day("2024-01-31T00:00:00Z"))}})}},
        &err);
  EXPECT_EQ(err.Message(), "date sharding requires both gte and lte date dimensions");
}

TEST_F(PgQueryServer, Aggregate) {
  // All four ages are at least 17, so the match keeps every row. For o1 the hits are 5 + 3 = 8
  // over two rows with a highest age of 30; for o2 they are 1 + 0 = 1. Sorting by total descending
  // puts o1 first.
  const std::vector<DBM> pipeline = {
      DBM{{"$match", Any(DBM{{"age", Any(DBM{{"$gte", Any(17)}})}})}},
      DBM{{"$group", Any(DBM{{"_id", Any("$meta_org")},
                             {"total", Any(DBM{{"$sum", Any("$hits")}})},
                             {"n", Any(DBM{{"$sum", Any(1)}})},
                             {"oldest", Any(DBM{{"$max", Any("$age")}})}})}},
      DBM{{"$sort", Any(DBM{{"total", Any(-1)}})}},
      DBM{{"$limit", Any(5)}},
  };
  std::vector<DBM> out;
  ASSERT_FALSE(d_->Aggregate(ctx_, model::DBObject(&row_), pipeline, &out));
  ASSERT_EQ(out.size(), 2u);
  auto text = [](const DBM& doc, const char* key) {
    const reflect::Dynamic* v = doc.Get(key);
    return v == nullptr ? std::string("<none>") : valueText(*v);
  };
  EXPECT_EQ(text(out[0], "meta_org"), "o1");
  EXPECT_EQ(text(out[0], "total"), "8");
  EXPECT_EQ(text(out[0], "n"), "2");
  EXPECT_EQ(text(out[0], "oldest"), "30");
  EXPECT_EQ(text(out[1], "meta_org"), "o2");
  EXPECT_EQ(text(out[1], "total"), "1");

  // A literal of $concat is bound: quotes and question marks stay data.
  ASSERT_FALSE(d_->Aggregate(
      ctx_, model::DBObject(&row_),
      {DBM{{"$match", Any(DBM{{"_id", Any(kId1)}})}},
       DBM{{"$project", Any(DBM{{"label", Any(DBM{{"$concat", Any(List{Any("$name"), Any(" 'o?' "),
                                                                       Any("$meta_org")})}})}})}}},
      &out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(text(out[0], "label"), "Alice 'o?' o1");

  ASSERT_FALSE(d_->Aggregate(ctx_, model::DBObject(&row_),
                             {DBM{{"$match", Any(DBM{{"name", Any("nobody")}})}}}, &out));
  // out held one document from the call before, so being empty shows that Aggregate clears earlier
  // results.
  EXPECT_TRUE(out.empty());

  EXPECT_EQ(d_->Aggregate(ctx_, model::DBObject(&row_), {}, &out).Message(),
            "empty aggregation pipeline");
  EXPECT_EQ(d_->Aggregate(ctx_, model::DBObject(&row_), {DBM{{"$out", Any("x")}}}, &out).Message(),
            "failed to translate aggregation pipeline: unsupported aggregation operator: $out");
  // no_column is a well-formed identifier, so translation succeeds and it is the server that
  // rejects the statement.
  base::Error err = d_->Aggregate(ctx_, model::DBObject(&row_),
                                  {DBM{{"$match", Any(DBM{{"no_column", Any(1)}})}}}, &out);
  ASSERT_TRUE(err);
  // rfind from position 0 tests for a prefix. The rest of the message comes from running the
  // statement and is left open.
  EXPECT_EQ(err.Message().rfind("failed to execute aggregation query: ", 0), 0u) << err.Message();
}

}  // namespace
}  // namespace norq::persistent::internal::driver::postgres
