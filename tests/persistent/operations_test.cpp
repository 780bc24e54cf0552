// Reads and writes of both MongoDB drivers against the stand-in and of
// the PostgreSQL driver against the test server. Where the PostgreSQL
// driver is allowed to answer otherwise (identifiers stored as text, one
// statement per insert, the record's own key narrowing a delete, SQL
// column names in results), its expectations stand beside the others.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "persistent/utils/no_rows.h"
#include "testing_storage_fixture.h"

namespace norq::persistent::testing {
namespace {

using model::Any;
using model::DBM;

// Every test runs once for each driver named at the end of the file. Where the drivers differ, a
// test branches on Postgres() or GetParam() instead of having a copy per driver.
class Operations : public OnEveryDriver {
 protected:
  // Inserts rows named a, b, c with counts 1, 2, 3 and tags x, y, x.
  std::vector<Item> Seed() {
    // The counts are all different, so a sort on count gives one fixed order. Tag x is on a and c,
    // so a filter on it selects two rows of the three.
    std::vector<Item> rows = {Row("a", 1, "x"), Row("b", 2, "y"), Row("c", 3, "x")};
    // Insert writes the new identifiers into the rows it is pointed at, so the returned vector can
    // later address the stored rows by key.
    base::Error err = store_->Insert(ctx_, {&rows[0], &rows[1], &rows[2]});
    EXPECT_FALSE(err) << err.Message();
    return rows;
  }
  // Returns names in the order the store gives them. A caller that compares more than one name has
  // to put "_sort" in the query.
  std::vector<std::string> Names(const DBM& query) {
    // The probe tells the store which collection to read. Its empty name and zero count do not
    // narrow the result.
    Item probe = Row("", 0);
    reflect::Slice<Item> got;
    base::Error err = store_->Query(ctx_, &probe, &got, query);
    // The fatal ASSERT macros need a void function, so a failed query is recorded here and the
    // names read so far are still returned.
    EXPECT_FALSE(err) << err.Message();
    std::vector<std::string> names;
    for (const Item& i : got) names.push_back(i.Name);
    return names;
  }
  base::Context ctx_;
};

TEST_P(Operations, InsertAssignsIdentifiersAndQueryReadsThemBack) {
  std::vector<Item> rows = Seed();
  for (const Item& r : rows) EXPECT_TRUE(r.ID.Valid());

  Item probe = Row("", 0);
  Item one;
  // A single record as the destination asks for one row, where a slice asks for a list. Filtering
  // on the second row's identifier means that merely returning the first row stored would fail.
  NORQ_ASSERT_OK(store_->Query(ctx_, &probe, &one, DBM{{"_id", Any(rows[1].ID)}}));
  EXPECT_EQ(one.Name, "b");
  EXPECT_EQ(one.ID, rows[1].ID);

  // PostgreSQL: an empty insert is nothing to do.
  EXPECT_EQ(store_->Insert(ctx_, {}).Message(), Postgres() ? "<nil>" : "rows cannot be empty");
}

TEST_P(Operations, QueryHonoursSortLimitAndOffset) {
  Seed();
  struct Case {
    const char* what;
    DBM query;
    std::vector<std::string> want;
  };
  // With a, b, c counted 1, 2, 3, offset 1 skips a and limit 1 then keeps b. The last two cases
  // must return all three rows: a zero limit sets no bound, and a limit held as int64_t is not
  // applied although Any(1) is.
  const Case cases[] = {
      {"descending", DBM{{"_sort", Any("-count")}}, {"c", "b", "a"}},
      {"ascending with plus", DBM{{"_sort", Any("+count")}}, {"a", "b", "c"}},
      {"limit and offset",
       DBM{{"_sort", Any("count")}, {"_limit", Any(1)}, {"_offset", Any(1)}},
       {"b"}},
      {"limit 0 is no limit", DBM{{"_sort", Any("count")}, {"_limit", Any(0)}}, {"a", "b", "c"}},
      {"sized limit is ignored",
       DBM{{"_sort", Any("count")}, {"_limit", Any(int64_t(1))}},
       {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    // PostgreSQL reads a leading "+" as part of the column name.
    if (Postgres() && std::string(c.what) == "ascending with plus") {
      Item probe = Row("", 0);
      reflect::Slice<Item> got;
      // Query is called directly because Names would record the expected error as a test failure.
      EXPECT_EQ(store_->Query(ctx_, &probe, &got, c.query).Message(), "invalid identifier: +count");
      continue;
    }
    EXPECT_EQ(Names(c.query), c.want) << c.what;
  }
}

TEST_P(Operations, NoMatchIsEmptyListOrNoRowsError) {
  Seed();
  Item probe = Row("", 0);
  reflect::Slice<Item> list;
  NORQ_ASSERT_OK(store_->Query(ctx_, &probe, &list, DBM{{"name", Any("zzz")}}));
  EXPECT_TRUE(list.empty());
  // Empty and nil are separate states of a slice, and a query without matches must leave the first
  // without the second.
  EXPECT_FALSE(list.IsNil());

  Item one;
  // The same filter with a single record as destination has no empty result to give, so the
  // absence is reported as an error that IsErrNoRows recognises.
  base::Error err = store_->Query(ctx_, &probe, &one, DBM{{"name", Any("zzz")}});
  EXPECT_TRUE(utils::IsErrNoRows(err)) << err.Message();
}

TEST_P(Operations, FilterTranslation) {
  // The names are picked to expose a text read as a pattern: "a.b" would then also match axb, and
  // "a+b" would match aab but miss xA+Bx. The capitals show that both operators ignore case.
  std::vector<Item> rows = {Row("A.B", 1), Row("axb", 2), Row("xA+Bx", 3), Row("aab", 4)};
  NORQ_ASSERT_OK(store_->Insert(ctx_, {&rows[0], &rows[1], &rows[2], &rows[3]}));
  // Taken after the insert, since the row has no identifier before it.
  const std::string hex = rows[0].ID.Hex();
  struct Case {
    const char* what;
    DBM query;
    std::vector<std::string> want;
  };
  // An empty expected list checks that the filter matches nothing. If the store dropped such a
  // filter instead, all four rows would come back. In the operator case, above 2 and below 4
  // leaves only count 3.
  const Case cases[] = {
      {"$i is literal and whole", DBM{{"name", Any(DBM{{"$i", Any("a.b")}})}}, {"A.B"}},
      {"$text is literal and partial", DBM{{"name", Any(DBM{{"$text", Any("a+b")}})}}, {"xA+Bx"}},
      {"_id list drops non-hex texts",
       DBM{{"_id", Any(reflect::Slice<std::string>{hex, "abc"})}},
       {"A.B"}},
      {"_id list of only non-hex texts matches nothing",
       DBM{{"_id", Any(reflect::Slice<std::string>{"abc"})}},
       {}},
      // PostgreSQL stores the identifier as its text.
      {"_id as text", DBM{{"_id", Any(hex)}},
       Postgres() ? std::vector<std::string>{"A.B"} : std::vector<std::string>{}},
      {"list is membership",
       DBM{{"count", Any(reflect::Slice<reflect::GoInt>{2, 4})}},
       {"axb", "aab"}},
      {"other operators pass",
       DBM{{"count", Any(DBM{{"$gt", Any(2)}, {"$lt", Any(4)}})}},
       {"xA+Bx"}},
      {"$or passes as written",
       DBM{{"$or", Any(reflect::Slice<DBM>{DBM{{"count", Any(1)}}, DBM{{"count", Any(4)}}})}},
       {"A.B", "aab"}},
      {"_count is an ordinary field", DBM{{"_count", Any(true)}}, {}},
  };
  for (const Case& c : cases) {
    // PostgreSQL reserves "_count" for counting.
    if (Postgres() && c.query.contains("_count")) continue;
    // The cases are const, so the sort goes into a copy. Ordering by count gives the order of
    // insertion, which is how the expected lists are written.
    DBM q = c.query;
    q["_sort"] = Any("count");
    EXPECT_EQ(Names(q), c.want) << c.what;
  }
}

TEST_P(Operations, UpdateSetsRowFieldsOnMatches) {
  std::vector<Item> rows = Seed();
  rows[0].Name = "a2";
  // Without a filter the row's own identifier selects what to update, so only the first row may
  // change its name.
  NORQ_ASSERT_OK(store_->Update(ctx_, &rows[0], {}));
  EXPECT_EQ(Names(DBM{{"_sort", Any("count")}}), (std::vector<std::string>{"a2", "b", "c"}));

  Item ghost = Row("ghost", 9);
  // The identifier is valid but was never stored. The update must report no rows and not create
  // one.
  ghost.ID = model::NewObjectID();
  EXPECT_TRUE(utils::IsErrNoRows(store_->Update(ctx_, &ghost, {})));

  // The official driver updates every match, the legacy one the first.
  Item all = Row("same", 7);  // no identifier: $set leaves _id alone
  // Counts 1, 2 and 3 all satisfy the filter, so the number of rows named "same" afterwards shows
  // how many matches were written.
  NORQ_ASSERT_OK(store_->Update(ctx_, &all, {DBM{{"count", Any(DBM{{"$gte", Any(1)}})}}}));
  EXPECT_EQ(Names(DBM{{"name", Any("same")}}).size(), GetParam() == kMgo ? 1u : 3u);

  EXPECT_EQ(store_->Update(ctx_, &all, {DBM{}, DBM{}}).Message(),
            Postgres() ? "only one filter is supported" : "multiple queries for one row");
}

TEST_P(Operations, DeleteAndCount) {
  std::vector<Item> rows = Seed();
  // Starting below zero keeps a Count that never writes its result from passing as an empty table.
  int64_t n = -1;
  // The record only names the table here: its identifier does not narrow an unfiltered count,
  // which is 3 and not 1.
  NORQ_ASSERT_OK(store_->Count(ctx_, &rows[0], {}, &n));
  EXPECT_EQ(n, 3);
  NORQ_ASSERT_OK(store_->Count(ctx_, &rows[0], {DBM{{"tag", Any("x")}}}, &n));
  EXPECT_EQ(n, 2);
  if (Postgres()) {
    // Two filters count the whole table.
    NORQ_ASSERT_OK(store_->Count(ctx_, &rows[0], {DBM{}, DBM{}}, &n));
    EXPECT_EQ(n, 3);
  } else {
    EXPECT_EQ(store_->Count(ctx_, &rows[0], {DBM{}, DBM{}}, &n).Message(),
              "only one filter is supported");
  }

  // Without a filter the record's own identifier selects the row, so this removes a, and the
  // repeat finds nothing left to delete.
  NORQ_ASSERT_OK(store_->Delete(ctx_, &rows[0], {}));
  EXPECT_TRUE(utils::IsErrNoRows(store_->Delete(ctx_, &rows[0], {})));
  if (Postgres()) {
    // The ORM's delete also keys on the record's own identifier, whose
    // row is gone: the filter alone must select.
    EXPECT_TRUE(utils::IsErrNoRows(store_->Delete(ctx_, &rows[0], {DBM{{"tag", Any("x")}}})));
    // A record without an identifier leaves the tag as the only condition, which now matches just
    // c.
    Item keyless = Row("", 0);
    NORQ_ASSERT_OK(store_->Delete(ctx_, &keyless, {DBM{{"tag", Any("x")}}}));
  } else {
    NORQ_ASSERT_OK(store_->Delete(ctx_, &rows[0], {DBM{{"tag", Any("x")}}}));
  }
  NORQ_ASSERT_OK(store_->Count(ctx_, &rows[0], {}, &n));
  // First a went by its key and then c by its tag, so b is the row that remains on every driver.
  EXPECT_EQ(n, 1);
  EXPECT_EQ(store_->Delete(ctx_, &rows[0], {DBM{}, DBM{}}).Message(),
            Postgres() ? "only one filter is supported" : "multiple queries for one row");
}

TEST_P(Operations, BulkUpdateAndUpdateAll) {
  std::vector<Item> rows = Seed();
  rows[0].Count = 10;
  rows[1].Count = 20;
  // With no filters each row is matched by its own identifier.
  NORQ_ASSERT_OK(store_->BulkUpdate(ctx_, {&rows[0], &rows[1]}, {}));
  // The bound of 10 leaves out c, whose count is still 3 because it was not among the updated
  // rows.
  const DBM big{{"count", Any(DBM{{"$gte", Any(10)}})}, {"_sort", Any("count")}};
  EXPECT_EQ(Names(big), (std::vector<std::string>{"a", "b"}));

  // This row has no identifier, so the name filter has to find its target: c is overwritten and
  // becomes z with count 30.
  Item q = Row("z", 30);
  NORQ_ASSERT_OK(store_->BulkUpdate(ctx_, {&q}, {DBM{{"name", Any("c")}}}));
  EXPECT_EQ(Names(DBM{{"count", Any(30)}}), (std::vector<std::string>{"z"}));

  EXPECT_EQ(store_->BulkUpdate(ctx_, {&q}, {DBM{}, DBM{}}).Message(),
            Postgres() ? "only one filter is supported" : "only one query per row is allowed");
  EXPECT_EQ(store_->BulkUpdate(ctx_, {}, {}).Message(), "rows cannot be empty");
  Item ghost = Row("ghost", 0);
  ghost.ID = model::NewObjectID();
  EXPECT_TRUE(utils::IsErrNoRows(store_->BulkUpdate(ctx_, {&ghost}, {})));

  // The counts are now 10 for a, 20 for b and 30 for z. Only rows tagged x are raised, to 11 and
  // 31, so the lookup below finds neither b nor a row that was missed.
  NORQ_ASSERT_OK(store_->UpdateAll(ctx_, &q, DBM{{"tag", Any("x")}},
                                   DBM{{"$inc", Any(DBM{{"count", Any(1)}})}}));
  const DBM bumped{{"count", Any(DBM{{"$in", Any(reflect::Slice<reflect::GoInt>{11, 31})}})},
                   {"_sort", Any("count")}};
  // PostgreSQL writes every column of the row, its empty tag too, so z
  // lost its tag.
  const std::vector<std::string> want_bumped =
      Postgres() ? std::vector<std::string>{"a"} : std::vector<std::string>{"a", "z"};
  EXPECT_EQ(Names(bumped), want_bumped);
  EXPECT_TRUE(utils::IsErrNoRows(store_->UpdateAll(ctx_, &q, DBM{{"tag", Any("none")}},
                                                   DBM{{"$set", Any(DBM{{"count", Any(0)}})}})));
}

TEST_P(Operations, BulkUpdateThatChangesNothing) {
  std::vector<Item> rows = Seed();
  // The rows go back exactly as Seed stored them, so each one is matched but none is altered.
  base::Error err = store_->BulkUpdate(ctx_, {&rows[0], &rows[1]}, {});
  if (GetParam() == kMgo) {
    // The legacy client counts changed documents, not matched ones.
    EXPECT_TRUE(utils::IsErrNoRows(err)) << err.Message();
  } else {
    NORQ_EXPECT_OK(err);
  }
}

TEST_P(Operations, QueryCollectionKey) {
  std::vector<Item> rows = Seed();
  // This collection holds one row and the seeded one holds three, so the size of the result tells
  // which of them was read.
  Item other = Row("elsewhere", 1);
  other.collection = Collection() + "_other";
  MakeTable(&other);
  NORQ_ASSERT_OK(store_->Insert(ctx_, {&other}));
  reflect::Slice<Item> got;
  NORQ_ASSERT_OK(store_->Query(ctx_, &rows[0], &got, DBM{{"_collection", Any(other.collection)}}));
  // Only the legacy driver reads another collection; the official one
  // drops the key.
  ASSERT_EQ(got.size(), GetParam() == kMgo ? 1u : 3u);
  if (GetParam() == kMgo) {
    EXPECT_EQ(got[0].Name, "elsewhere");
    // Neither the record nor the query names a collection here, so there is nothing to read from.
    EXPECT_EQ(store_->Query(ctx_, model::DBObject(), &got, DBM{}).Message(),
              "unable to find collection name");
    // A collection named by the query is checked like any other.
    EXPECT_TRUE(store_->Query(ctx_, &rows[0], &got, DBM{{"_collection", Any("a$b")}}));
  }
  (void)store_->Drop(ctx_, &other);
}

TEST_P(Operations, UpsertInsertsThenUpdatesAndReadsTheResultBack) {
  Item row = Row("", 0);
  const DBM query{{"name", Any("u")}};
  // Nothing matches yet, so a row is inserted: its name comes from the query, and the increment
  // starts from zero, giving 5.
  NORQ_ASSERT_OK(store_->Upsert(ctx_, &row, query, DBM{{"$inc", Any(DBM{{"count", Any(5)}})}}));
  EXPECT_TRUE(row.ID.Valid());
  EXPECT_EQ(row.Name, "u");
  EXPECT_EQ(row.Count, 5);
  // Copied because the next upsert writes its result into the same row.
  const model::ObjectID first = row.ID;

  // The row exists now, so 5 + 2 gives 7. The unchanged identifier shows an update and not a
  // second insert.
  NORQ_ASSERT_OK(store_->Upsert(ctx_, &row, query, DBM{{"$inc", Any(DBM{{"count", Any(2)}})}}));
  EXPECT_EQ(row.ID, first);
  EXPECT_EQ(row.Count, 7);
}

TEST_P(Operations, OrderedInsertStopsAtTheFirstFailure) {
  Item probe = Row("", 0);
  model::Index unique;
  NORQ_ASSERT_OK(store_->Migrate(ctx_, {&probe}, {}));
  std::vector<Item> rows = {Row("a", 1), Row("b", 2), Row("c", 3)};
  rows[1].ID = rows[0].ID = model::NewObjectID();  // the second breaks the _id index
  base::Error err = store_->Insert(ctx_, {&rows[0], &rows[1], &rows[2]});
  EXPECT_TRUE(err);
  // A duplicate key must stay distinguishable from a lookup that found nothing.
  EXPECT_FALSE(utils::IsErrNoRows(err));
  // PostgreSQL writes the three in one statement, which fails whole.
  const std::vector<std::string> want =
      Postgres() ? std::vector<std::string>{} : std::vector<std::string>{"a"};
  // The MongoDB drivers keep a, which was written before the clash, and never get to c, although c
  // alone would have been valid.
  EXPECT_EQ(Names(DBM{}), want);
}

TEST_P(Operations, AggregateReturnsDocumentsWithModelIdentifiers) {
  std::vector<Item> rows = Seed();
  std::vector<DBM> out;
  // The match keeps a and c, and the ascending sort puts a first, so the first result can be
  // compared with rows[0].
  NORQ_ASSERT_OK(store_->Aggregate(
      ctx_, &rows[0],
      {DBM{{"$match", Any(DBM{{"tag", Any("x")}})}}, DBM{{"$sort", Any(DBM{{"count", Any(1)}})}}},
      &out));
  ASSERT_EQ(out.size(), 2u);
  if (Postgres()) {
    // Rows come back by SQL column, the identifier as its text.
    ASSERT_NE(out[0].Get("id"), nullptr);
    EXPECT_EQ(*out[0].Get("id")->As<std::string>(), rows[0].ID.Hex());
    // The group key comes back under its column name, so the sort names tag and not _id. Reusing
    // out also checks that earlier results are replaced: appending would give four.
    NORQ_ASSERT_OK(store_->Aggregate(
        ctx_, &rows[0],
        {DBM{{"$group",
              Any(DBM{{"_id", Any("$tag")}, {"total", Any(DBM{{"$sum", Any("$count")}})}})}},
         DBM{{"$sort", Any(DBM{{"tag", Any(1)}})}}},
        &out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(*out[0].Get("tag")->As<std::string>(), "x");
    return;
  }
  const model::ObjectID* id = out[0].Get("_id")->As<model::ObjectID>();
  // As yields null when the value holds another type, so this must be fatal before the pointer is
  // read.
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(*id, rows[0].ID);

  NORQ_ASSERT_OK(store_->Aggregate(
      ctx_, &rows[0],
      {DBM{{"$group",
            Any(DBM{{"_id", Any("$tag")}, {"total", Any(DBM{{"$sum", Any("$count")}})}})}},
       DBM{{"$sort", Any(DBM{{"_id", Any(1)}})}}},
      &out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(*out[0].Get("_id")->As<std::string>(), "x");
}

TEST_P(Operations, ConcurrentOperationsShareOneStorage) {
  constexpr int kThreads = 8;
  constexpr int kRows = 25;
  std::vector<std::thread> threads;
  // The workers only count their failures, and the test checks the total once they have all been
  // joined.
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    // The index t is copied because the loop changes it while the threads run. The rest can be
    // captured by reference, since every thread is joined before those variables go.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRows; ++i) {
        Item row = Row("t" + std::to_string(t), i);
        reflect::Slice<Item> got;
        // Insert must come first, as it assigns the identifier the query looks for. An error
        // converts to true, so a failed insert skips the query and counts once.
        if (store_->Insert(ctx_, {&row}) ||
            store_->Query(ctx_, &row, &got, DBM{{"_id", Any(row.ID)}}) || got.size() != 1) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  Item probe = Row("", 0);
  int64_t n = 0;
  NORQ_ASSERT_OK(store_->Count(ctx_, &probe, {}, &n));
  // Eight threads with 25 rows each make 200, so a lost or doubled insert shows up here even if no
  // call reported an error.
  EXPECT_EQ(n, kThreads * kRows);
}

TEST_P(Operations, CollectionNamesThatMongoWouldMisreadAreRefused) {
  for (const std::string& name :
       {std::string("a$b"), std::string("system.users"), std::string("a\0b", 3)}) {
    Item row = Row("a", 1);
    row.collection = name;
    base::Error err = store_->Insert(ctx_, {&row});
    EXPECT_TRUE(err) << name;
    // Only the fixed part of the message is searched for, since the wording differs by driver.
    EXPECT_NE(err.Message().find(Postgres() ? "invalid table name" : "invalid collection name"),
              std::string::npos)
        << err.Message();
  }
}

// The value given here is what GetParam() returns in the tests. A driver added to the list has to
// satisfy every expectation above.
INSTANTIATE_TEST_SUITE_P(Drivers, Operations,
                         ::testing::Values(std::string(kMongoGo), std::string(kMgo),
                                           std::string(kPostgres)));

}  // namespace
}  // namespace norq::persistent::testing
