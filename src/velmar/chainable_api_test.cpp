// What each call sends, in dry-run mode through the real dialects and
// default chains: no server is needed.
#include <gtest/gtest.h>

#include "dialect/mysql/dialector.h"
#include "dialect/postgres/dialector.h"
#include "velmar/db.h"
#include "velmar/errors.h"
#include "velmar/statement.h"
#include "velmar/testing_fakes_test.h"

namespace norq::velmar {

// ID serves as the primary key, and the record maps to the table dry_users.
struct DryUser {
  reflect::GoInt ID = 0;
  std::string Name;
  reflect::GoInt Age = 0;
};
NORQ_RECORD(DryUser, "velmartest", (ID, ""), (Name, ""), (Age, ""));

namespace {

DBPtr OpenDry(std::shared_ptr<Dialector> dialect) {
  auto config = std::make_shared<Config>();
  config->DryRun = true;
  // A ping while opening would need a server that answers.
  config->DisableAutomaticPing = true;
  // The default transaction would begin one on the server.
  config->SkipDefaultTransaction = true;
  config->Logger = std::make_shared<testing::RecordingLogger>();
  DBPtr db;
  base::Error err = Open(std::move(dialect), {config}, &db);
  // ASSERT macros cannot be used in a function that returns a value, so callers have to check the
  // result for null themselves.
  EXPECT_FALSE(err) << err.Message();
  return db;
}

// With the default id of 0 the key counts as unset and adds no condition, while User(7) makes
// Delete write a WHERE on the id.
clause::Value User(reflect::GoInt id = 0) {
  DryUser u;
  u.ID = id;
  u.Name = "ann";
  u.Age = 3;
  return reflect::Dynamic::Of(reflect::Ptr<DryUser>::Make(u));
}

// An empty list behind a reference, from which the query takes its model and so its table.
clause::Value Users() {
  return reflect::Dynamic::Of(reflect::Ptr<reflect::Slice<DryUser>>::Make());
}

// The variable count is shared, because the two dialects differ in quoting, placeholders and
// RETURNING but not in what they bind.
struct Case {
  const char* name;
  std::function<DBPtr(DB&)> call;
  std::string pg;
  std::string mysql;
  size_t vars;
};

// Runs each call on both dialects and compares the final text and the number of bound variables.
// The text is compared exactly, blanks included, so a change in how clauses are joined shows up
// here.
TEST(DryRun, WhatEachCallSends) {
  std::vector<Case> cases = {
      {"First", [](DB& db) { return db.First(User()); },
       R"(SELECT * FROM "dry_users" ORDER BY "dry_users"."id" LIMIT 1)",
       "SELECT * FROM `dry_users` ORDER BY `dry_users`.`id` LIMIT 1", 0},
      {"Last with inline condition",
       [](DB& db) {
         // The first item of the list is the condition and the rest are its arguments, as if given
         // to Where.
         return db.Last(User(), {"age > ?", 1});
       },
       R"(SELECT * FROM "dry_users" WHERE age > $1 ORDER BY "dry_users"."id" DESC LIMIT 1)",
       "SELECT * FROM `dry_users` WHERE age > ? ORDER BY `dry_users`.`id` DESC LIMIT 1", 1},
      {"Take", [](DB& db) { return db.Take(User()); }, R"(SELECT * FROM "dry_users" LIMIT 1)",
       "SELECT * FROM `dry_users` LIMIT 1", 0},
      {"Find with Where, Or, Not",
       [](DB& db) {
         // Conditions are joined in the order of the calls and without brackets. As AND binds
         // tighter than OR in SQL, the Not here limits only the second name.
         return db.Where("name = ?", {"a"})
             ->Or("name = ?", {"b"})
             ->Not("age = ?", {1})
             ->Find(Users());
       },
       R"(SELECT * FROM "dry_users" WHERE name = $1 OR name = $2 AND NOT age = $3)",
       "SELECT * FROM `dry_users` WHERE name = ? OR name = ? AND NOT age = ?", 3},
      {"Offset then Limit, Order twice",
       [](DB& db) {
         // Offset comes first on purpose: the later Limit must not wipe it out. The order column
         // is written twice, which shows that repeated orders are added up and not merged.
         return db.Offset(5)->Limit(10)->Order("age desc")->Order("age desc")->Find(Users());
       },
       R"(SELECT * FROM "dry_users" ORDER BY age desc,age desc LIMIT 10 OFFSET 5)",
       "SELECT * FROM `dry_users` ORDER BY age desc,age desc LIMIT 10 OFFSET 5", 0},
      // The LIMIT clause is present and writes nothing; the blank before it
      // stays, as Go writes it.
      {"Limit 0 and empty order write nothing",
       [](DB& db) { return db.Limit(0)->Order("")->Order(3)->Find(Users()); },
       R"(SELECT * FROM "dry_users" )", "SELECT * FROM `dry_users` ", 0},
      {"Select list and Group",
       [](DB& db) { return db.Select("name, age")->Group("name")->Find(Users()); },
       R"(SELECT name, age FROM "dry_users" GROUP BY "name")",
       "SELECT name, age FROM `dry_users` GROUP BY `name`", 0},
      {"Group of two names is raw", [](DB& db) { return db.Group("name, age")->Find(Users()); },
       R"(SELECT * FROM "dry_users" GROUP BY name, age)",
       "SELECT * FROM `dry_users` GROUP BY name, age", 0},
      {"Select expression with a variable",
       [](DB& db) { return db.Select("age + ?", {1})->Find(Users()); },
       R"(SELECT age + $1 FROM "dry_users")", "SELECT age + ? FROM `dry_users`", 1},
      {"schema-qualified Table", [](DB& db) { return db.Table("ana.dry_users")->Find(Users()); },
       R"(SELECT * FROM "ana"."dry_users")", "SELECT * FROM `ana`.`dry_users`", 0},
      {"sub-query Table with alias",
       [](DB& db) {
         // The alias t becomes the table name, and the text of the condition is left as written.
         return db.Table("(SELECT 1 AS id) AS t")->Where("t.id = ?", {1})->Find(Users());
       },
       R"(SELECT * FROM (SELECT 1 AS id) AS t WHERE t.id = $1)",
       "SELECT * FROM (SELECT 1 AS id) AS t WHERE t.id = ?", 1},
      {"sub-query from a query chain",
       [](DB& db) {
         // The inner query is never run by itself; it is passed as an argument and written in
         // place of the question mark. Its variable is numbered after the outer one, so y is $1
         // and x is $2. The brackets around it come from the condition's text.
         DBPtr sub = db.Table("dry_users")->Select("age")->Where("name = ?", {"x"});
         return db.Where("name = ?", {"y"})->Where("age IN (?)", {sub})->Find(Users());
       },
       R"(SELECT * FROM "dry_users" WHERE name = $1 AND age IN (SELECT age FROM "dry_users" WHERE name = $2))",
       "SELECT * FROM `dry_users` WHERE name = ? AND age IN (SELECT age FROM `dry_users` WHERE "
       "name = ?)",
       2},
      {"Count",
       [](DB& db) {
         // Static, so that the address is still valid in the instance that the lambda returns.
         static int64_t n = 0;
         return db.Model(User())->Count(&n);
       },
       R"(SELECT count(*) FROM "dry_users")", "SELECT count(*) FROM `dry_users`", 0},
      {"Count distinct column",
       [](DB& db) {
         static int64_t n = 0;
         // Distinct without arguments only sets the flag. The field name "Name" is turned into the
         // column "name" before it is written.
         return db.Model(User())->Distinct()->Select("Name")->Count(&n);
       },
       R"(SELECT COUNT(DISTINCT("name")) FROM "dry_users")",
       "SELECT COUNT(DISTINCT(`name`)) FROM `dry_users`", 0},
      {"Count leaves ORDER BY out",
       [](DB& db) {
         // The order has no effect on a count, so the expected text has no ORDER BY.
         static int64_t n = 0;
         return db.Model(User())->Order("age")->Count(&n);
       },
       R"(SELECT count(*) FROM "dry_users")", "SELECT count(*) FROM `dry_users`", 0},
      {"Pluck",
       [](DB& db) {
         // The field name is mapped to its column here as well, and the list only tells the type
         // to read into.
         return db.Model(User())->Pluck("Name",
                                        reflect::Dynamic::Of(reflect::Slice<std::string>{}));
       },
       R"(SELECT "name" FROM "dry_users")", "SELECT `name` FROM `dry_users`", 0},
      {"Update with condition",
       [](DB& db) { return db.Model(User())->Where("id = ?", {1})->Update("age", 4); },
       R"(UPDATE "dry_users" SET "age"=$1 WHERE id = $2)",
       "UPDATE `dry_users` SET `age`=? WHERE id = ?", 2},
      {"Delete of a record by its key", [](DB& db) { return db.Delete(User(7)); },
       R"(DELETE FROM "dry_users" WHERE "dry_users"."id" = $1)",
       "DELETE FROM `dry_users` WHERE `dry_users`.`id` = ?", 1},
      {"Exec with named parameters, even in a literal",
       [](DB& db) {
         // Only @a has a value and is bound, giving one variable. The @ inside the quoted literal
         // stays in the text.
         return db.Exec("UPDATE t SET a = @a WHERE b = 'x@y'",
                        {reflect::Dynamic::Of(
                            reflect::Dynamic::Object{{"a", reflect::Dynamic::Of(int64_t(1))}})});
       },
       "UPDATE t SET a = $1 WHERE b = 'x@y'", "UPDATE t SET a = ? WHERE b = 'x@y'", 1},
      {"Raw with @ and no values", [](DB& db) { return db.Raw("SELECT '@'")->Find(Users()); },
       "SELECT '@'", "SELECT '@'", 0},
      {"Create, the generated key returned where the server reports none",
       [](DB& db) { return db.Create(User()); },
       R"(INSERT INTO "dry_users" ("name","age") VALUES ($1,$2) RETURNING "id")",
       "INSERT INTO `dry_users` (`name`,`age`) VALUES (?,?)", 2},
      {"Save of a record with its key updates every column",
       [](DB& db) { return db.Save(User(9)); },
       R"(UPDATE "dry_users" SET "name"=$1,"age"=$2 WHERE "id" = $3)",
       "UPDATE `dry_users` SET `name`=?,`age`=? WHERE `id` = ?", 3},
  };
  for (bool mysql : {false, true}) {
    // These addresses only have to be well formed, since nothing connects to them in dry-run mode.
    DBPtr db = mysql ? OpenDry(dialect::mysql::Open("u:p@tcp(127.0.0.1:1)/x"))
                     : OpenDry(dialect::postgres::Open("host=127.0.0.1 port=1"));
    // Ends the test here, as the calls below would go through a null pointer.
    ASSERT_NE(db, nullptr);
    for (const auto& c : cases) {
      // Names dialect and case in a failure, because both loops share the same checks.
      SCOPED_TRACE(std::string(mysql ? "mysql: " : "postgres: ") + c.name);
      // The cases share one DB, yet each call begins with an instance of its own, so no clause or
      // variable is carried over to the next case.
      DBPtr r = c.call(*db);
      EXPECT_FALSE(r->Error) << r->Error.Message();
      EXPECT_EQ(r->Statement->SQL, mysql ? c.mysql : c.pg);
      // Catches a value that was bound twice or left out while the text still looks right.
      EXPECT_EQ(r->Statement->Vars.size(), c.vars);
    }
  }
}

TEST(Chainable, SelectAndOmitForms) {
  DBPtr db = OpenDry(dialect::postgres::Open("host=127.0.0.1 port=1"));
  DBPtr tx = db->Select(reflect::Dynamic::Of(reflect::Slice<std::string>{"a"}), {"b"});
  EXPECT_EQ(tx->Statement->Selects, (std::vector<std::string>{"a", "b"}));
  // Plain names are kept in Selects, and no SELECT clause may be left beside them.
  EXPECT_EQ(tx->Statement->Clauses.count("SELECT"), 0u);

  // A number is neither a text nor a list of texts, so it is refused; the "[]" in the message is
  // the empty argument list.
  tx = db->Select(42);
  ASSERT_TRUE(tx->Error);
  EXPECT_EQ(tx->Error.Message(), "unsupported select args 42 []");

  // The argument is not a name and the text has no question mark, so the call falls back to an
  // expression, which is stored as a clause.
  tx = db->Select("age", {1});
  EXPECT_EQ(tx->Statement->Clauses.count("SELECT"), 1u);

  EXPECT_EQ(db->Omit({"a,b"})->Statement->Omits, (std::vector<std::string>{"a", "b"}));
  // With two entries the comma is not treated as a separator, in contrast to the single entry
  // above.
  EXPECT_EQ(db->Omit({"a", "b,c"})->Statement->Omits, (std::vector<std::string>{"a", "b,c"}));

  // A name with a blank but no AS stays raw and leaves the table name.
  tx = db->Table("users u");
  EXPECT_EQ(tx->Statement->Table, "");
  ASSERT_NE(tx->Statement->TableExpr, nullptr);
}

// Reading rows needs a real result. Rows therefore reports the error and leaves the pointer null,
// while Row, which returns no error, gives null.
TEST(DryRun, RowsAndRowAreUnsupported) {
  DBPtr db = OpenDry(dialect::postgres::Open("host=127.0.0.1 port=1"));
  std::shared_ptr<sql::Rows> rows;
  base::Error err = db->Table("t")->Rows(&rows);
  EXPECT_TRUE(base::Is(err, ErrDryRunModeUnsupported));
  EXPECT_EQ(rows, nullptr);
  EXPECT_EQ(db->Table("t")->Row(), nullptr);
}

}  // namespace
}  // namespace norq::velmar
