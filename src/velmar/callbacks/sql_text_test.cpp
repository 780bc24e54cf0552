// What each step writes, in dry-run mode over no server: the SQL text with
// its bind values written in, for both dialects.
#include <gtest/gtest.h>

#include <functional>

#include "testing_velmar_step_models.h"
#include "velmar/callbacks/values.h"
#include "velmar/errors.h"
#include "velmar/statement.h"

namespace norq::velmar::steps {
namespace {

using namespace testing;

// One row of the table. The call receives the shared handle and returns the one whose statement is
// read, and both expected texts are compared whole, so a change in column order or quoting fails
// the row.
struct Case {
  const char* name;
  std::function<DBPtr(DBPtr)> call;
  const char* postgres;
  const char* mysql;
};

// Reads the statement of the handle a call returned. The dialect's Explain puts the bind values
// into the SQL, so one string covers both the text and the values.
std::string Text(const DBPtr& tx) {
  const Statement& s = *tx->Statement;
  return tx->Config->Dialector->Explain(s.SQL, s.Vars);
}

// An id of 0 stands for a record without a key: the steps then add no key condition for it.
Account Acc(int64_t id, std::string name = "", int64_t age = 0) {
  Account a;
  a.ID = id;
  a.Name = std::move(name);
  a.Age = age;
  return a;
}

// Moves the value into shared storage and hands on a reference, which gives the steps a record to
// write defaults, times and new values into.
template <class T>
reflect::Dynamic New(T v) {
  return RefOf(std::make_shared<T>(std::move(v)));
}

// The order of the pairs does not reach the text: a map given as name, age is still written as
// age, name.
reflect::Dynamic Map(std::initializer_list<std::pair<const std::string, reflect::Dynamic>> kv) {
  return reflect::Dynamic::Of(Object(kv));
}

// Every row runs under both dialects. The two time forms are the same instant: 1714979289000 is
// 2024-05-06 07:08:09 UTC in milliseconds.
const Case kCases[] = {
    {"create record: database-supplied key left out, default and times filled",
     [](DBPtr db) { return db->Create(New(Acc(0, "ann", 3))); },
     R"(INSERT INTO "ormsteps_accounts" ("name","age","score","created_at","updated_at") VALUES ('ann',3,7,'2024-05-06 07:08:09',1714979289000) RETURNING "id")",
     "INSERT INTO `ormsteps_accounts` (`name`,`age`,`score`,`created_at`,`updated_at`) VALUES "
     "('ann',3,7,'2024-05-06 07:08:09',1714979289000)"},
    {"create list: a key one record carries is added once, DEFAULT elsewhere",
     [](DBPtr db) {
       // Only the second record has a key, so the id column comes last, with DEFAULT in the first
       // row and 9 in the second. Both scores are zero and take the default 7, while the zero ages
       // are written as they are.
       reflect::Slice<Account> list = {Acc(0, "a", 0), Acc(9, "b", 0)};
       return db->Create(reflect::Dynamic::Of(list));
     },
     R"(INSERT INTO "ormsteps_accounts" ("name","age","score","created_at","updated_at","id") VALUES ('a',0,7,'2024-05-06 07:08:09',1714979289000,DEFAULT),('b',0,7,'2024-05-06 07:08:09',1714979289000,9) RETURNING "id")",
     "INSERT INTO `ormsteps_accounts` (`name`,`age`,`score`,`created_at`,`updated_at`,`id`) "
     "VALUES ('a',0,7,'2024-05-06 07:08:09',1714979289000,DEFAULT),('b',0,7,'2024-05-06 "
     "07:08:09',1714979289000,9)"},
    {"create map: keys sorted, field names become columns, no times",
     [](DBPtr db) {
       // The model supplies the table and the fields, not values. "Name" is a field name and comes
       // out as the column "name"; unlike a record, the map gets neither the default score nor the
       // times.
       return db->Model(New(Acc(0)))
           ->Create(Map({{"Name", reflect::Dynamic::Of(std::string("m"))},
                         {"age", reflect::Dynamic::Of(int64_t(4))}}));
     },
     R"(INSERT INTO "ormsteps_accounts" ("name","age") VALUES ('m',4) RETURNING "id")",
     "INSERT INTO `ormsteps_accounts` (`name`,`age`) VALUES ('m',4)"},
    {"create list of maps: union of keys, NULL where a map lacks one",
     [](DBPtr db) {
       // The columns are the union a, b, so the first map gives (1,NULL) and the second (NULL,2).
       reflect::Slice<Object> maps = {Object{{"a", reflect::Dynamic::Of(int64_t(1))}},
                                      Object{{"b", reflect::Dynamic::Of(int64_t(2))}}};
       return db->Table("ormsteps_free")->Create(reflect::Dynamic::Of(maps));
     },
     R"(INSERT INTO "ormsteps_free" ("a","b") VALUES (1,NULL),(NULL,2))",
     "INSERT INTO `ormsteps_free` (`a`,`b`) VALUES (1,NULL),(NULL,2)"},
    {"create map with no usable key",
     [](DBPtr db) { return db->Table("ormsteps_free")->Create(Map({})); },
     R"(INSERT INTO "ormsteps_free" DEFAULT VALUES)", "INSERT INTO `ormsteps_free` DEFAULT VALUES"},
    {"save list: UpdateAll expanded, primary key as conflict target",
     [](DBPtr db) {
       // Both key columns are set, so (a,b) is the conflict target and v is the one column left to
       // update. MySQL names no target and reads the new value through VALUES().
       reflect::Slice<Pair> list = {Pair{1, 2, "x"}};
       return db->Save(reflect::Dynamic::Of(list));
     },
     R"(INSERT INTO "ormsteps_pairs" ("a","b","v") VALUES (1,2,'x') ON CONFLICT ("a","b") DO UPDATE SET "v"="excluded"."v")",
     "INSERT INTO `ormsteps_pairs` (`a`,`b`,`v`) VALUES (1,2,'x') ON DUPLICATE KEY UPDATE "
     "`v`=VALUES(`v`)"},
    {"find into a list of the model: SELECT *",
     [](DBPtr db) { return db->Find(reflect::Dynamic::Of(reflect::Slice<Account>())); },
     R"(SELECT * FROM "ormsteps_accounts")", "SELECT * FROM `ormsteps_accounts`"},
    {"first of a record with its key set: key condition, order and limit",
     [](DBPtr db) { return db->Where("age > ?", {1})->First(New(Acc(5, "", 0))); },
     R"(SELECT * FROM "ormsteps_accounts" WHERE age > 1 AND "ormsteps_accounts"."id" = 5 ORDER BY "ormsteps_accounts"."id" LIMIT 1)",
     "SELECT * FROM `ormsteps_accounts` WHERE age > 1 AND `ormsteps_accounts`.`id` = 5 ORDER "
     "BY `ormsteps_accounts`.`id` LIMIT 1"},
    {"find into a narrower record type lists its columns",
     [](DBPtr db) {
       // The model decides the table, and the narrower element type decides which columns are
       // listed.
       return db->Model(New(Acc(0)))->Find(reflect::Dynamic::Of(reflect::Slice<AccountName>()));
     },
     R"(SELECT "ormsteps_accounts"."id","ormsteps_accounts"."name" FROM "ormsteps_accounts")",
     "SELECT `ormsteps_accounts`.`id`,`ormsteps_accounts`.`name` FROM `ormsteps_accounts`"},
    {"omit lists every other column",
     [](DBPtr db) {
       // No model is given, so the table follows from the element type. With Omit the text holds a
       // column list in place of the star.
       return db->Omit({"age"})->Find(reflect::Dynamic::Of(reflect::Slice<AccountName>()));
     },
     R"(SELECT "ormsteps_accounts"."id","ormsteps_accounts"."name" FROM "ormsteps_accounts")",
     "SELECT `ormsteps_accounts`.`id`,`ormsteps_accounts`.`name` FROM `ormsteps_accounts`"},
    {"join of a belongs-to relation",
     [](DBPtr db) { return db->Joins("Tag")->Find(reflect::Dynamic::Of(reflect::Slice<Owner>())); },
     R"(SELECT "ormsteps_owners"."id","ormsteps_owners"."name","ormsteps_owners"."tag_id","Tag"."id" AS "Tag__id","Tag"."label" AS "Tag__label" FROM "ormsteps_owners" LEFT JOIN "ormsteps_tags" "Tag" ON "ormsteps_owners"."tag_id" = "Tag"."id")",
     "SELECT `ormsteps_owners`.`id`,`ormsteps_owners`.`name`,`ormsteps_owners`.`tag_id`,"
     "`Tag`.`id` AS `Tag__id`,`Tag`.`label` AS `Tag__label` FROM `ormsteps_owners` LEFT JOIN "
     "`ormsteps_tags` `Tag` ON `ormsteps_owners`.`tag_id` = `Tag`.`id`"},
    {"updates map: key condition, sorted assignments, update time added",
     [](DBPtr db) {
       // Key 5 of the model becomes the WHERE condition. The update time is added after the map's
       // own keys, hence its place at the end of the SET list.
       return db->Model(New(Acc(5, "", 0)))
           ->Updates(Map({{"name", reflect::Dynamic::Of(std::string("b"))},
                          {"age", reflect::Dynamic::Of(int64_t(1))}}));
     },
     R"(UPDATE "ormsteps_accounts" SET "age"=1,"name"='b',"updated_at"=1714979289000 WHERE "id" = 5)",
     "UPDATE `ormsteps_accounts` SET `age`=1,`name`='b',`updated_at`=1714979289000 WHERE `id` = "
     "5"},
    {"assignments given through Clauses stand, expressions among them",
     [](DBPtr db) {
       // The quoted name on the right is raw expression text, so its double quotes also appear in
       // the MySQL string. Only the column on the left is quoted by the dialect.
       clause::Set set{clause::Assignment{clause::Column{"", "age", "", false},
                                          clause::Expr("\"age\" + ?", {int64_t(2)})}};
       // The empty map is not turned into assignments, because Update finds the SET clause already
       // present. The Where is needed too: no schema gives a key condition here, and the call
       // would be refused without one.
       return db->Table("ormsteps_free")
           ->Clauses({std::make_shared<clause::Set>(set)})
           ->Where("id = ?", {7})
           ->Updates(Map({}));
     },
     R"(UPDATE "ormsteps_free" SET "age"="age" + 2 WHERE id = 7)",
     "UPDATE `ormsteps_free` SET `age`=\"age\" + 2 WHERE id = 7"},
    {"updates record: only non-zero fields and the update time",
     [](DBPtr db) { return db->Model(New(Acc(5, "", 0)))->Updates(New(Acc(0, "", 9))); },
     R"(UPDATE "ormsteps_accounts" SET "age"=9,"updated_at"=1714979289000 WHERE "id" = 5)",
     "UPDATE `ormsteps_accounts` SET `age`=9,`updated_at`=1714979289000 WHERE `id` = 5"},
    {"save of a stored record: every column, key as condition",
     [](DBPtr db) { return db->Save(New(Acc(5, "s", 0))); },
     R"(UPDATE "ormsteps_accounts" SET "name"='s',"age"=0,"score"=0,"created_at"='0000-00-00 00:00:00',"updated_at"=1714979289000 WHERE "id" = 5)",
     "UPDATE `ormsteps_accounts` SET `name`='s',`age`=0,`score`=0,`created_at`='0000-00-00 "
     "00:00:00',`updated_at`=1714979289000 WHERE `id` = 5"},
    {"update column: no automatic time",
     [](DBPtr db) {
       // The model's key still becomes the condition, but no updated_at assignment follows, unlike
       // in the rows that call Updates.
       return db->Model(New(Acc(5, "", 0)))->UpdateColumn("age", reflect::Dynamic::Of(int64_t(2)));
     },
     R"(UPDATE "ormsteps_accounts" SET "age"=2 WHERE "id" = 5)",
     "UPDATE `ormsteps_accounts` SET `age`=2 WHERE `id` = 5"},
    {"delete of a record with key 5", [](DBPtr db) { return db->Delete(New(Acc(5, "", 0))); },
     R"(DELETE FROM "ormsteps_accounts" WHERE "ormsteps_accounts"."id" = 5)",
     "DELETE FROM `ormsteps_accounts` WHERE `ormsteps_accounts`.`id` = 5"},
    {"delete of three records, one key twice",
     [](DBPtr db) {
       // The repeated key 1 is listed once, at its first place, which gives (1,2,3) for four
       // records.
       reflect::Slice<Account> list = {Acc(1, "", 0), Acc(2, "", 0), Acc(1, "", 0), Acc(3, "", 0)};
       return db->Delete(reflect::Dynamic::Of(list));
     },
     R"(DELETE FROM "ormsteps_accounts" WHERE "ormsteps_accounts"."id" IN (1,2,3))",
     "DELETE FROM `ormsteps_accounts` WHERE `ormsteps_accounts`.`id` IN (1,2,3)"},
    {"delete of two records with a two-column key",
     [](DBPtr db) {
       // The key columns are compared as pairs. A separate IN list for each column would also
       // match (1,4) and (3,2), which no record here names.
       reflect::Slice<Pair> list = {Pair{1, 2, ""}, Pair{3, 4, ""}};
       return db->Delete(reflect::Dynamic::Of(list));
     },
     R"(DELETE FROM "ormsteps_pairs" WHERE ("ormsteps_pairs"."a","ormsteps_pairs"."b") IN ((1,2),(3,4)))",
     "DELETE FROM `ormsteps_pairs` WHERE (`ormsteps_pairs`.`a`,`ormsteps_pairs`.`b`) IN "
     "((1,2),(3,4))"},
    {"delete with a global update allowed",
     [](DBPtr db) {
       // Key 0 adds no condition, so this setting is what lets a DELETE without WHERE through. The
       // same delete without it is expected to fail in MissingWhereIsRefusedWithTheTextBuilt.
       velmar::Session s;
       s.AllowGlobalUpdate = true;
       return db->Session(s)->Delete(New(Acc(0)));
     },
     R"(DELETE FROM "ormsteps_accounts")", "DELETE FROM `ormsteps_accounts`"},
};

// The parameter is the dialect name. It goes to DryRunDB and also picks the expected text.
class SQLTextTest : public ::testing::TestWithParam<std::string> {};

// All rows start from one handle, so a clause that one call left behind on it would show up in the
// next row's text. The checks do not stop the loop, and the row name in the message tells which
// one failed.
TEST_P(SQLTextTest, EachStepsText) {
  DBPtr db = DryRunDB(GetParam());
  ASSERT_TRUE(db);
  for (const Case& c : kCases) {
    DBPtr tx = c.call(db);
    EXPECT_FALSE(tx->Error) << c.name << ": " << tx->Error.Message();
    EXPECT_EQ(Text(tx), GetParam() == "mysql" ? c.mysql : c.postgres) << c.name;
  }
}

// Each call has neither a key nor a condition. The refusal can be seen in a dry run because Update
// checks for WHERE before it returns for DryRun.
TEST_P(SQLTextTest, MissingWhereIsRefusedWithTheTextBuilt) {
  DBPtr db = DryRunDB(GetParam());
  ASSERT_TRUE(db);
  const std::function<DBPtr(DBPtr)> calls[] = {
      [](DBPtr db) {
        return db->Model(New(Acc(0)))->Updates(Map({{"age", reflect::Dynamic::Of(int64_t(1))}}));
      },
      [](DBPtr db) { return db->Delete(New(Acc(0))); },
      // A list whose records carry no key adds no empty condition.
      [](DBPtr db) {
        // Both keys are zero, so neither record yields a condition. An empty OR group would still
        // count as a WHERE clause and would get the update past the guard.
        reflect::Slice<Account> list = {Acc(0), Acc(0)};
        return db->Model(reflect::Dynamic::Of(list))
            ->Updates(Map({{"age", reflect::Dynamic::Of(int64_t(1))}}));
      },
  };
  for (const auto& call : calls) {
    DBPtr tx = call(db);
    EXPECT_TRUE(base::Is(tx->Error, ErrMissingWhereClause)) << tx->Error.Message();
    EXPECT_EQ(tx->Error.Message(), "WHERE conditions required");
  }
}

// Values are filled into the caller's record while the insert is prepared, so they are there
// although nothing is sent. The key stays 0, as no server has supplied one.
TEST_P(SQLTextTest, DryRunStillWritesDefaultsAndTimesIntoTheRecord) {
  DBPtr db = DryRunDB(GetParam());
  ASSERT_TRUE(db);
  auto acc = std::make_shared<Account>();
  // One hour before the fixed clock, so a creation time that was overwritten would differ by 3600
  // seconds.
  acc->CreatedAt = Clock().Add(base::Duration(-3600 * base::kSecond));
  ASSERT_FALSE(db->Create(RefOf(acc))->Error);
  EXPECT_EQ(acc->Score, 7);
  // Nanoseconds divided by 1000000 give milliseconds, the unit this field is kept in.
  EXPECT_EQ(acc->UpdatedAt, Clock().UnixNano() / 1000000);
  EXPECT_EQ(acc->CreatedAt.Unix(), Clock().Unix() - 3600) << "a set creation time is kept";
  EXPECT_EQ(acc->ID, 0);
}

// One map updates a whole list: the keys are joined with OR in the condition, and the new age and
// update time are written into both records.
TEST_P(SQLTextTest, UpdatesCopyTheNewValuesIntoEveryRecord) {
  DBPtr db = DryRunDB(GetParam());
  ASSERT_TRUE(db);
  // The test keeps its own pointer to the list so that it can read the records after the call.
  auto list = std::make_shared<reflect::Slice<Account>>(
      reflect::Slice<Account>{Acc(1, "", 0), Acc(2, "", 0)});
  DBPtr tx = db->Model(RefOf(list))->Updates(Map({{"age", reflect::Dynamic::Of(int64_t(4))}}));
  ASSERT_FALSE(tx->Error) << tx->Error.Message();
  // The quote character is all that differs between the dialects in the searched part, so one
  // check serves both.
  std::string q = GetParam() == "mysql" ? "`" : "\"";
  EXPECT_NE(Text(tx).find("WHERE (" + q + "id" + q + " = 1 OR " + q + "id" + q + " = 2)"),
            std::string::npos)
      << Text(tx);
  EXPECT_EQ((*list)[0].Age, 4);
  EXPECT_EQ((*list)[1].Age, 4);
  // The time is copied back like the given values; the last record is checked to show that the
  // copy does not stop at the first.
  EXPECT_EQ((*list)[1].UpdatedAt, Clock().UnixNano() / 1000000);
}

TEST_P(SQLTextTest, InsertValueErrors) {
  DBPtr db = DryRunDB(GetParam());
  ASSERT_TRUE(db);
  // A list without elements has no row to insert and is reported as an error, not passed over.
  DBPtr empty = db->Create(reflect::Dynamic::Of(reflect::Slice<Account>::Empty()));
  EXPECT_TRUE(base::Is(empty->Error, ErrEmptySlice));
  // The first element is a real record and the second is null. Positions count from zero, so the
  // message names #1.
  reflect::Slice<reflect::Ptr<Account>> holes = {reflect::Ptr<Account>::Make(), nullptr};
  DBPtr hole = db->Create(reflect::Dynamic::Of(holes));
  EXPECT_TRUE(base::Is(hole->Error, ErrInvalidData));
  EXPECT_EQ(hole->Error.Message(), "slice data #1 is invalid: unsupported data");
}

// Both unknown names are reported, joined by "; ", and not just the first one met. Cats comes
// before Pets although Pets was asked for first.
TEST_P(SQLTextTest, PreloadOfAnUnknownRelation) {
  DBPtr db = DryRunDB(GetParam());
  ASSERT_TRUE(db);
  DBPtr tx = db->Preload("Pets")->Preload("Cats")->Find(New(Acc(0)));
  EXPECT_TRUE(base::Is(tx->Error, ErrUnsupportedRelation));
  EXPECT_EQ(tx->Error.Message(),
            "Cats: unsupported relations for schema Account; "
            "Pets: unsupported relations for schema Account");
}

// The tests compare the name with "mysql" and take the PostgreSQL text for anything else, so a
// further dialect needs its own expected texts as well.
INSTANTIATE_TEST_SUITE_P(Dialects, SQLTextTest, ::testing::Values("postgres", "mysql"));

}  // namespace
}  // namespace norq::velmar::steps
