// The chains against the test servers: hooks in order, the default
// transaction, generated identifiers and automatic times, the missing-WHERE
// guard, association saving and preload. Each test uses key ranges of its
// own (offset by the process id), so parallel runs share the tables.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "testing_velmar_step_models.h"
#include "velmar/callbacks.h"
#include "velmar/callbacks/preload.h"
#include "velmar/clause/expr.h"
#include "velmar/errors.h"
#include "velmar/statement.h"

namespace norq::velmar::steps {
namespace {

using namespace testing;

// IF NOT EXISTS keeps a table that an earlier run left on the server, so a column changed here
// takes effect only after the old table is dropped. Accounts use bigserial because their keys are
// generated; the other tables get their keys from the tests.
const char* const kPostgresTables[] = {
    "CREATE TABLE IF NOT EXISTS ormsteps_hooked (id bigint PRIMARY KEY, name text, fail text)",
    "CREATE TABLE IF NOT EXISTS ormsteps_accounts (id bigserial PRIMARY KEY, name text, age "
    "bigint, score bigint, created_at timestamptz, updated_at bigint)",
    "CREATE TABLE IF NOT EXISTS ormsteps_tags (id bigint PRIMARY KEY, label text)",
    "CREATE TABLE IF NOT EXISTS ormsteps_owners (id bigint PRIMARY KEY, name text, tag_id bigint)",
    "CREATE TABLE IF NOT EXISTS ormsteps_pets (id bigint PRIMARY KEY, owner_id bigint, name text)",
    "CREATE TABLE IF NOT EXISTS ormsteps_langs (id bigint PRIMARY KEY, code text)",
    "CREATE TABLE IF NOT EXISTS ormsteps_owner_langs (owner_id bigint, lang_id bigint, PRIMARY "
    "KEY (owner_id, lang_id))",
};

// AUTO_INCREMENT generates the account keys and datetime(3) keeps milliseconds. The pairs table
// has a two-column key, so a row is a duplicate only when a and b both match.
const char* const kMySQLTables[] = {
    "CREATE TABLE IF NOT EXISTS ormsteps_accounts (id bigint AUTO_INCREMENT PRIMARY KEY, name "
    "varchar(64), age bigint, score bigint, created_at datetime(3), updated_at bigint)",
    "CREATE TABLE IF NOT EXISTS ormsteps_pairs (a bigint, b bigint, v varchar(64), PRIMARY KEY "
    "(a, b))",
};

// Connects to the server of one dialect, makes the tables and picks the key range. When SetUp
// fails or skips, googletest does not run the test body, so tests may use db_ without checking it.
class ServerTest : public ::testing::Test {
 protected:
  explicit ServerTest(std::string dialect) : dialect_(std::move(dialect)) {}
  void SetUp() override {
    db_ = ServerDB(dialect_);
    if (!db_) {
      // A missing server is a failure only where services are required; elsewhere the test is
      // skipped.
      if (ServicesRequired()) FAIL() << "the " << dialect_ << " test server is not set";
      GTEST_SKIP() << "the " << dialect_ << " test server is not set";
    }
    if (dialect_ == "mysql") {
      for (const char* ddl : kMySQLTables) ASSERT_FALSE(db_->Exec(ddl)->Error) << ddl;
    } else {
      // Test processes share these tables, and PostgreSQL can fail one of
      // two simultaneous CREATE TABLE IF NOT EXISTS on its catalogue; the
      // loser finds the table made on its second try.
      for (const char* ddl : kPostgresTables) {
        if (db_->Exec(ddl)->Error) {
          ASSERT_FALSE(db_->Exec(ddl)->Error) << ddl;
        }
      }
    }
    // Process 4321 gets the keys 4321000 to 4321999, so the offsets used in tests must stay below
    // 1000.
    base_ = int64_t(::getpid()) * 1000;
    // The log outlives a single test, so entries left by an earlier one must go.
    HookLog().clear();
  }

  // Deletes the rows of this test's key range.
  void Clean(const std::string& table, const std::string& column = "id") {
    velmar::Session s;
    s.AllowGlobalUpdate = true;
    // The upper bound is left out, because base_ + 1000 is the first key of the next process id.
    db_->Exec("DELETE FROM " + table + " WHERE " + column + " >= ? AND " + column + " < ?",
              {base_, base_ + 1000});
  }

  int64_t Count(const std::string& table, const std::string& where, clause::List args) {
    // If the count fails and n is not written, -1 remains, which cannot pass for the 0 that many
    // tests expect.
    int64_t n = -1;
    db_->Table(table)->Where(where, std::move(args))->Count(&n);
    return n;
  }

  std::string dialect_;
  DBPtr db_;
  int64_t base_ = 0;
};

class PgTest : public ServerTest {
 protected:
  PgTest() : ServerTest("postgres") {}
};

class MyTest : public ServerTest {
 protected:
  MyTest() : ServerTest("mysql") {}
};

// Puts the value under shared ownership, so the test can read back what a database call wrote into
// the record.
template <class T>
std::shared_ptr<T> Make(T v) {
  return std::make_shared<T>(std::move(v));
}

template <class T>
std::shared_ptr<reflect::Slice<T>> Sized(size_t n) {
  auto list = std::make_shared<reflect::Slice<T>>();
  list->resize(n);
  return list;
}

// The last argument names the hooks that are to fail, separated by commas, as in
// "BeforeSave,BeforeCreate"; left empty, none does.
Hooked H(int64_t id, std::string name, std::string fail = "") {
  Hooked h;
  h.ID = id;
  h.Name = std::move(name);
  h.Fail = std::move(fail);
  return h;
}

TEST_F(PgTest, HooksRunInOrderPerCall) {
  Clean("ormsteps_hooked");
  int64_t id = base_ + 1;
  auto rec = Make(H(id, "a"));
  struct Step {
    const char* name;
    std::function<DBPtr()> call;
    std::vector<std::string> log;
  };
  auto found = std::make_shared<reflect::Slice<Hooked>>();
  auto none = std::make_shared<reflect::Slice<Hooked>>();
  // The steps build on each other through rec and its row: save needs the row that create stored,
  // find expects the name "b" that save wrote, and delete comes last. Their order must not change.
  const Step steps[] = {
      {"create",
       [&] { return db_->Create(RefOf(rec)); },
       {"BeforeSave:a", "BeforeCreate:a", "AfterSave:a", "AfterCreate:a"}},
      {"save of the stored record",
       [&] {
         rec->Name = "b";
         return db_->Save(RefOf(rec));
       },
       {"BeforeSave:b", "BeforeUpdate:b", "AfterSave:b", "AfterUpdate:b"}},
      {"update column skips hooks",
       [&] { return db_->Model(RefOf(rec))->UpdateColumn("fail", std::string("")); },
       {}},
      {"find with rows",
       [&] { return db_->Where("id = ?", {id})->Find(RefOf(found)); },
       {"AfterFind:b"}},
      {"find without rows", [&] { return db_->Where("id = ?", {id + 1})->Find(RefOf(none)); }, {}},
      {"delete", [&] { return db_->Delete(RefOf(rec)); }, {"BeforeDelete:b", "AfterDelete:b"}},
  };
  for (const Step& s : steps) {
    // Cleared before each call, so the log compared below holds the hooks of that call alone.
    HookLog().clear();
    DBPtr tx = s.call();
    EXPECT_FALSE(tx->Error) << s.name << ": " << tx->Error.Message();
    EXPECT_EQ(HookLog(), s.log) << s.name;
  }
}

TEST_F(PgTest, AFailingHookRollsTheCreateBack) {
  Clean("ormsteps_hooked");
  int64_t id = base_ + 2;
  DBPtr tx = db_->Create(RefOf(Make(H(id, "x", "BeforeSave,BeforeCreate"))));
  // A failing BeforeSave does not keep BeforeCreate from running; both errors are added to the
  // call and show up joined by a semicolon.
  EXPECT_EQ(tx->Error.Message(), "BeforeSave failed; BeforeCreate failed");
  EXPECT_EQ(HookLog(), (std::vector<std::string>{"BeforeSave:x", "BeforeCreate:x"}));
  EXPECT_EQ(Count("ormsteps_hooked", "id = ?", {id}), 0);

  // An error after the insert: the default transaction undoes it.
  HookLog().clear();
  // The same key can be used again, since the first create stored nothing.
  tx = db_->Create(RefOf(Make(H(id, "y", "AfterCreate"))));
  EXPECT_EQ(tx->Error.Message(), "AfterCreate failed");
  EXPECT_EQ(Count("ormsteps_hooked", "id = ?", {id}), 0);
}

TEST_F(PgTest, CreateInsideTheCallersTransactionLeavesItToTheCaller) {
  Clean("ormsteps_hooked");
  int64_t id = base_ + 3;
  DBPtr tx = db_->Begin();
  ASSERT_FALSE(tx->Error) << tx->Error.Message();
  EXPECT_FALSE(tx->Create(RefOf(Make(H(id, "t"))))->Error);
  // db_ is not part of the transaction and sees committed rows only. Had Create committed on its
  // own, the count would be 1.
  EXPECT_EQ(Count("ormsteps_hooked", "id = ?", {id}), 0) << "not visible before the commit";
  ASSERT_FALSE(tx->Rollback()->Error);
  EXPECT_EQ(Count("ormsteps_hooked", "id = ?", {id}), 0);
}

// The plain create step reads the last insert identifier, which only the
// MySQL client reports.
TEST_F(MyTest, GeneratedIdentifiersAndTimes) {
  // Generated keys do not follow this process's key range, so the rows are told apart by a name
  // that contains base_.
  std::string name = "ids" + std::to_string(base_);
  auto one = Make(Account());
  one->Name = name;
  DBPtr tx = db_->Create(RefOf(one));
  ASSERT_FALSE(tx->Error) << tx->Error.Message();
  EXPECT_GT(one->ID, 0);
  EXPECT_EQ(one->CreatedAt.Unix(), Clock().Unix());
  EXPECT_EQ(one->Score, 7);

  // The second record keeps its own key and uses up no identifier.
  auto list = Sized<Account>(3);
  for (auto& a : *list) a.Name = name;
  (*list)[1].ID = one->ID + 100;
  tx = db_->Create(RefOf(list));
  ASSERT_FALSE(tx->Error) << tx->Error.Message();
  EXPECT_EQ(tx->RowsAffected, 3);
  EXPECT_GT((*list)[0].ID, one->ID);
  EXPECT_EQ((*list)[1].ID, one->ID + 100);
  EXPECT_EQ((*list)[2].ID, (*list)[0].ID + 1);

  auto read = Make(reflect::Slice<Account>());
  ASSERT_FALSE(db_->Where("name = ?", {name})->Order("id")->Find(RefOf(read))->Error);
  // One row from the single create and three from the list.
  ASSERT_EQ(read->size(), 4u);
  // UpdatedAt counts Unix milliseconds: a clock at 1500000000 nanoseconds would give 1500. The
  // value comes from the table, not from the record handed to Create.
  EXPECT_EQ((*read)[0].UpdatedAt, Clock().UnixNano() / 1000000);

  // The missing-WHERE guard sends nothing.
  tx = db_->Model(RefOf(Make(Account())))->Update("age", int64_t(1));
  // The model has a zero key and the call has no Where, so nothing limits the update to certain
  // rows; it must end in this error instead of changing the whole table.
  EXPECT_TRUE(base::Is(tx->Error, ErrMissingWhereClause));
  EXPECT_EQ(Count("ormsteps_accounts", "name = ? AND age = 1", {name}), 0);
  EXPECT_FALSE(db_->Where("name = ?", {name})->Delete(RefOf(Make(Account())))->Error);
  EXPECT_EQ(Count("ormsteps_accounts", "name = ?", {name}), 0);
}

TEST_F(MyTest, UpsertThroughOnDuplicateKey) {
  reflect::Slice<Pair> rows = {Pair{base_, 1, "a"}, Pair{base_, 2, "b"}};
  ASSERT_FALSE(db_->Save(reflect::Dynamic::Of(rows))->Error);
  // The first Save inserted both rows. The second meets the same (a, b) pairs, so reading "c" back
  // shows that the stored row was overwritten.
  rows[1].V = "c";
  DBPtr tx = db_->Save(reflect::Dynamic::Of(rows));
  ASSERT_FALSE(tx->Error) << tx->Error.Message();
  auto read = Make(reflect::Slice<Pair>());
  ASSERT_FALSE(db_->Where("a = ?", {base_})->Order("b")->Find(RefOf(read))->Error);
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[1].V, "c");
  // The range is checked on a, which holds base_. A failed ASSERT returns before this line; rows
  // left behind that way are overwritten when a later Save uses the same keys.
  Clean("ormsteps_pairs", "a");
}

TEST_F(PgTest, ReturningCreateReadsGeneratedKeysBack) {
  // The name marks the rows for the final delete, because their generated keys are not known in
  // advance.
  std::string name = "ret" + std::to_string(base_);
  auto list = Sized<Account>(2);
  for (auto& a : *list) a.Name = name;
  DBPtr tx = db_->Create(RefOf(list));
  ASSERT_FALSE(tx->Error) << tx->Error.Message();
  EXPECT_EQ(tx->RowsAffected, 2);
  EXPECT_GT((*list)[0].ID, 0);
  EXPECT_EQ((*list)[1].ID, (*list)[0].ID + 1);
  EXPECT_FALSE(db_->Where("name = ?", {name})->Delete(RefOf(Make(Account())))->Error);
}

TEST_F(PgTest, AssociationsAreSavedAndPreloaded) {
  for (const char* t : {"ormsteps_owners", "ormsteps_pets", "ormsteps_langs", "ormsteps_tags"}) {
    Clean(t);
  }
  // Join rows have no id of their own; the owner's key places them in the range.
  Clean("ormsteps_owner_langs", "owner_id");
  int64_t b = base_;
  // Each call makes a new object, so the two languages with key b + 21 are separate objects for
  // one row, and saving them must cope with a key that is already there.
  auto lang = [&](int64_t id, std::string code) {
    Lang l;
    l.ID = b + id;
    l.Code = std::move(code);
    return reflect::Ptr<Lang>::Make(l);
  };
  auto owners = Sized<Owner>(2);
  (*owners)[0].ID = b + 1;
  (*owners)[0].Name = "o1";
  (*owners)[0].Tag = reflect::Ptr<steps::testing::Tag>::Make();
  (*owners)[0].Tag->ID = b + 50;
  (*owners)[0].Tag->Label = "gold";
  (*owners)[0].Pets = {Pet{b + 10, 0, "rex"}, Pet{b + 11, 0, "tom"}};
  (*owners)[0].Langs = {lang(20, "en"), lang(21, "fr")};
  (*owners)[1].ID = b + 2;
  (*owners)[1].Name = "o2";
  (*owners)[1].Langs = {lang(21, "fr")};
  DBPtr tx = db_->Create(RefOf(owners));
  ASSERT_FALSE(tx->Error) << tx->Error.Message();
  EXPECT_EQ((*owners)[0].TagID, b + 50) << "the belongs-to key is copied into the owner";
  EXPECT_EQ((*owners)[0].Pets[1].OwnerID, b + 1) << "the owner's key reaches the pets";
  EXPECT_EQ(Count("ormsteps_pets", "owner_id = ?", {b + 1}), 2);
  // The owners hold three languages, but b + 21 occurs twice, so two rows are stored. The join
  // table gets one row for each pairing, counted from b: (1, 20), (1, 21) and (2, 21).
  EXPECT_EQ(Count("ormsteps_langs", "id >= ? AND id < ?", {b, b + 1000}), 2);
  EXPECT_EQ(Count("ormsteps_owner_langs", "owner_id >= ? AND owner_id < ?", {b, b + 1000}), 3);

  auto read = Make(reflect::Slice<Owner>());
  tx = db_->Preload("Pets")
           ->Preload("Langs")
           ->Preload("Tag")
           ->Where("id >= ? AND id < ?", {b, b + 1000})
           ->Order("id")
           ->Find(RefOf(read));
  ASSERT_FALSE(tx->Error) << tx->Error.Message();
  ASSERT_EQ(read->size(), 2u);
  const Owner& o1 = (*read)[0];
  const Owner& o2 = (*read)[1];
  ASSERT_EQ(o1.Pets.size(), 2u);
  EXPECT_EQ(o1.Pets[0].Name, "rex");
  EXPECT_TRUE(o2.Pets.empty());
  EXPECT_FALSE(o2.Pets.IsNil()) << "an owner without pets gets an empty list";
  ASSERT_EQ(o1.Langs.size(), 2u);
  ASSERT_EQ(o2.Langs.size(), 1u);
  EXPECT_EQ(o2.Langs[0]->Code, "fr");
  ASSERT_FALSE(o1.Tag.IsNil());
  EXPECT_EQ(o1.Tag->Label, "gold");
  // No tag row leads to o2, so its reference stays nil after the reset.
  EXPECT_TRUE(o2.Tag.IsNil());

  // A name that is no relation is reported; the others still load, and a
  // function condition edits the nested query.
  auto again = Make(reflect::Slice<Owner>());
  tx = db_->Preload("Cats")
           ->Preload("Pets", {clause::Value(std::make_shared<PreloadScope>(
                                 [](DBPtr q) { return q->Order("id DESC"); }))})
           ->Where("id = ?", {b + 1})
           ->Find(RefOf(again));
  // Cats sorts before Pets in the preload step's map, so this error is already recorded when Pets
  // is queried. The pets found below show that it does not carry over to the next relation.
  EXPECT_EQ(tx->Error.Message(), "Cats: unsupported relations for schema Owner");
  ASSERT_EQ(again->size(), 1u);
  ASSERT_EQ((*again)[0].Pets.size(), 2u);
  // Descending order puts key b + 11 before b + 10.
  EXPECT_EQ((*again)[0].Pets[0].Name, "tom");

  // Deleting the owners with the selected relations removes their pets
  // and join rows first.
  tx = db_->Select(reflect::Dynamic::Of(reflect::Slice<std::string>{"Pets", "Langs"}))
           ->Delete(RefOf(read));
  ASSERT_FALSE(tx->Error) << tx->Error.Message();
  EXPECT_EQ(Count("ormsteps_pets", "owner_id >= ? AND owner_id < ?", {b, b + 1000}), 0);
  EXPECT_EQ(Count("ormsteps_owner_langs", "owner_id >= ? AND owner_id < ?", {b, b + 1000}), 0);
  EXPECT_EQ(Count("ormsteps_langs", "id >= ? AND id < ?", {b, b + 1000}), 2)
      << "the languages themselves stay";
  // The delete leaves languages and tags in place, so they are removed by key range here.
  Clean("ormsteps_langs");
  Clean("ormsteps_tags");
}

TEST_F(PgTest, RowsStopsAtAStatementThatFailedToBuild) {
  // The primary-key marker needs a model; without one the WHERE clause is
  // written half and the failure recorded, so nothing may reach the server.
  std::shared_ptr<sql::Rows> rows;
  base::Error err = db_->Table("ormsteps_hooked")
                        ->Clauses({std::make_shared<clause::Where>(std::vector<clause::ExprPtr>{
                            std::make_shared<clause::Eq>(clause::PrimaryColumn(), 1)})})
                        ->Rows(&rows);
  // This is the error recorded while building; the row step returns on it before it makes a result
  // set, which is why rows is still null.
  EXPECT_TRUE(base::Is(err, ErrModelValueRequired)) << err.Message();
  EXPECT_EQ(rows, nullptr);
}

TEST_F(PgTest, ChainsRunConcurrentlyOnOneHandle) {
  Clean("ormsteps_hooked");
  constexpr int kThreads = 8;
  constexpr int kRounds = 10;
  std::vector<std::thread> threads;
  // One slot for each thread, sized before the first one starts, so a thread writes only its own
  // string and needs no lock.
  std::vector<std::string> failures(kThreads);
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds && failures[t].empty(); r++) {
        // The keys run from base_ + 100 to base_ + 179: thread 7 in round 9 gets 100 + 70 + 9. No
        // two rounds share a key, so threads never touch each other's rows.
        int64_t id = base_ + 100 + t * kRounds + r;
        auto rec = Make(H(id, "c"));
        auto check = [&](const DBPtr& tx, const char* what) {
          // Keeps the first failure, which also ends the thread's loop before its next round.
          if (tx->Error && failures[t].empty()) failures[t] = what + (": " + tx->Error.Message());
        };
        check(db_->Create(RefOf(rec)), "create");
        check(db_->Model(RefOf(rec))->Update("name", std::string("d")), "update");
        auto read = Make(Hooked());
        DBPtr tx = db_->First(RefOf(read), {id});
        check(tx, "first");
        if (read->Name != "d" && failures[t].empty()) failures[t] = "read " + read->Name;
        check(db_->Delete(RefOf(rec)), "delete");
      }
    });
  }
  for (auto& th : threads) th.join();
  // Read only after the joins, when no thread can still be writing its slot.
  for (int t = 0; t < kThreads; t++) EXPECT_EQ(failures[t], "") << "thread " << t;
  // Every round deletes the row it made, so a row left in the range means that a delete did not
  // take effect.
  EXPECT_EQ(Count("ormsteps_hooked", "id >= ? AND id < ?", {base_, base_ + 1000}), 0);
}

}  // namespace
}  // namespace norq::velmar::steps
