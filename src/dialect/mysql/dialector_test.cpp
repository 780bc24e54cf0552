// The MySQL dialect's SQL texts, written through an ORM statement with no
// server behind it.
#include "dialect/mysql/dialector.h"

#include <gtest/gtest.h>

#include "dialect/mysql/on_duplicate_key.h"
#include "sql/mysql/my_error.h"
#include "velmar/errors.h"
#include "velmar/schema/field.h"
#include "velmar/statement.h"

namespace norq::dialect::mysql {
namespace {

namespace clause = velmar::clause;
namespace schema = velmar::schema;

// An empty table writes the bare name, `hits`. The table "excluded" stands for the row proposed
// for insertion, which the dialect writes as VALUES(`hits`).
clause::Column Col(std::string name, std::string table = "") {
  clause::Column c;
  c.Table = std::move(table);
  c.Name = std::move(name);
  return c;
}

// Holds a handle that has a dialect but no connection pool, so these tests only build text.
// Initialize is not called on it, which is why SetUp puts the conflict builder into the config by
// hand.
class MyDialectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto cfg = std::make_shared<velmar::Config>();
    cfg->Dialector = dialect_;
    // The key has to be the clause name that Upsert passes to Build; the builder is looked up by
    // it.
    cfg->ClauseBuilders["ON CONFLICT"] = BuildOnDuplicateKey;
    db_ = velmar::NewHandle(cfg);
  }
  // INSERT INTO t (id,hits) VALUES (?,?) with the conflict clause given.
  std::string Upsert(std::shared_ptr<clause::OnConflict> oc) {
    auto& s = *db_->Statement;
    // The cases of one test share this statement. Without the three clears, the text, values and
    // clauses of the case before would still be there when the next one is built.
    s.SQL.clear();
    s.Vars.clear();
    s.Clauses.clear();
    s.Table = "t";
    s.AddClause(std::make_shared<clause::Insert>());
    auto values = std::make_shared<clause::Values>();
    values->Columns = {Col("id"), Col("hits")};
    // One row of two values, which gives the single group (?,?) in the text.
    values->Values = {{std::string("k"), 1}};
    s.AddClause(values);
    s.AddClause(std::move(oc));
    // The clauses are written in the order of this list, so the conflict clause ends the text and
    // follows the fixed head the cases expect.
    s.Build({"INSERT", "VALUES", "ON CONFLICT"});
    return s.SQL;
  }

  std::shared_ptr<Dialector> dialect_ = Open("");
  std::shared_ptr<velmar::DB> db_;
};

TEST_F(MyDialectTest, Quoting) {
  // Each part between dots is quoted by itself, a backtick inside a name is doubled, and a star
  // stays bare because a quoted star would name a column. A double quote has no special meaning
  // here and passes through.
  const std::pair<std::string, std::string> cases[] = {
      {"users", "`users`"}, {"db.users", "`db`.`users`"}, {"we`ird", "`we``ird`"},
      {"t.*", "`t`.*"},     {"has\"dq", "`has\"dq`"},
  };
  for (const auto& [in, want] : cases) {
    clause::StringWriter w;
    dialect_->QuoteTo(w, in);
    EXPECT_EQ(w.str(), want) << in;
  }
  auto& s = *db_->Statement;
  // A list takes one placeholder for each element, so two arguments become three bound values: 1,
  // 2 and 3.
  clause::Expr("a = ? AND b IN ?", {1, clause::List{2, 3}}).Build(s);
  EXPECT_EQ(s.SQL, "a = ? AND b IN (?,?)");
  EXPECT_EQ(s.Vars.size(), 3u);
}

TEST_F(MyDialectTest, OnConflictBecomesOnDuplicateKeyUpdate) {
  // The setup function fills an empty conflict clause, and want holds only the text after the
  // common head.
  struct Case {
    const char* what;
    std::function<void(clause::OnConflict&)> setup;
    std::string want;
  };
  const std::string head = "INSERT INTO `t` (`id`,`hits`) VALUES (?,?) ";
  const Case cases[] = {
      {"excluded column",
       [](clause::OnConflict& oc) {
         // The conflict column does not show in the expected text: ON DUPLICATE KEY UPDATE names
         // no target and fires on any unique key of the table.
         oc.Columns = {Col("id")};
         oc.DoUpdates = clause::Set{{Col("hits"), clause::Value(Col("hits", "excluded"))}};
       },
       "ON DUPLICATE KEY UPDATE `hits`=VALUES(`hits`)"},
      {"raw expression",
       [](clause::OnConflict& oc) {
         // The prefix is matched in either letter case. In the quoted name the doubled backtick
         // belongs to the name, so `x``y` is taken whole and does not end at its first inner
         // backtick.
         oc.DoUpdates = clause::Set{
             {Col("hits"), clause::Expr("`t`.`hits` + excluded.hits + EXCLUDED.`x``y`")}};
       },
       "ON DUPLICATE KEY UPDATE `hits`=`t`.`hits` + VALUES(hits) + VALUES(`x``y`)"},
      {"value",
       [](clause::OnConflict& oc) {
         // A plain value is bound, so only a placeholder reaches the text.
         oc.DoUpdates = clause::Set{{Col("hits"), 5}};
       },
       "ON DUPLICATE KEY UPDATE `hits`=?"},
      {"do nothing on a column",
       [](clause::OnConflict& oc) {
         // MySQL has no DO NOTHING form. Assigning the conflict column to itself keeps the stored
         // row as it is and raises no duplicate error.
         oc.Columns = {Col("id")};
         oc.DoNothing = true;
       },
       "ON DUPLICATE KEY UPDATE `id`=`id`"},
      {"readers of a column before its assignment",
       [](clause::OnConflict& oc) {
         // MySQL assigns from left to right, and a later expression sees the new values. With 10
         // and 2 stored as total and hits, and 5 and 1 proposed, avg must be 15/3 = 5; after hits
         // had become 3 it would be 15/4. So avg moves ahead of both columns it reads, and `HITS`
         // counts as hits despite its case.
         oc.DoUpdates = clause::Set{
             {Col("hits"), clause::Expr("t.hits + excluded.hits")},
             {Col("avg"), clause::Expr("(t.total + excluded.total)/(`t`.`HITS` + excluded.hits)")},
             {Col("total"), clause::Expr("t.total + excluded.total")}};
       },
       "ON DUPLICATE KEY UPDATE `avg`=(t.total + VALUES(total))/(`t`.`HITS` + VALUES(hits)),"
       "`hits`=t.hits + VALUES(hits),`total`=t.total + VALUES(total)"},
      {"proposed values, literals and calls read no stored column",
       [](clause::OnConflict& oc) {
         // None of these mentions of b reads the stored column: one is inside VALUES, one is a
         // string, one is a function name, and the e of 2.5e1 belongs to a number. The assignments
         // therefore keep the order given.
         oc.DoUpdates =
             clause::Set{{Col("b"), clause::Expr("b + 1")},
                         {Col("a"), clause::Expr("COALESCE(VALUES(b), 'b', b(1), 2.5e1)")},
                         {Col("c"), clause::Value(Col("b", "excluded"))}};
       },
       "ON DUPLICATE KEY UPDATE `b`=b + 1,`a`=COALESCE(VALUES(b), 'b', b(1), 2.5e1),"
       "`c`=VALUES(`b`)"},
      {"a column value and a cycle",
       [](clause::OnConflict& oc) {
         // Here x reads y and y reads x, so no order suits both; they come last, in the order
         // given. The column value z reads the stored hits and so has to precede its assignment.
         oc.DoUpdates = clause::Set{{Col("x"), clause::Expr("y")},
                                    {Col("y"), clause::Expr("x")},
                                    {Col("hits"), 1},
                                    {Col("z"), clause::Value(Col("hits", "t"))}};
       },
       "ON DUPLICATE KEY UPDATE `z`=`t`.`hits`,`hits`=?,`x`=y,`y`=x"},
      {"target where dropped",
       [](clause::OnConflict& oc) {
         oc.Columns = {Col("id")};
         // MySQL's form has no place for a condition on the conflict target, so the text equals
         // that of the first case.
         oc.Where.Exprs.push_back(std::make_shared<clause::Expr>("hits > 0"));
         oc.DoUpdates = clause::Set{{Col("hits"), clause::Value(Col("hits", "excluded"))}};
       },
       "ON DUPLICATE KEY UPDATE `hits`=VALUES(`hits`)"},
  };
  for (const auto& c : cases) {
    // A new clause for each case, so that columns or flags set by one do not leak into the next.
    auto oc = std::make_shared<clause::OnConflict>();
    c.setup(*oc);
    EXPECT_EQ(Upsert(oc), head + c.want) << c.what;
  }
}

TEST(RewriteExcludedTest, OnlyOutsideLiterals) {
  // Text inside quotes or backticks is left alone, and a doubled quote does not end its string.
  // The prefix must be a whole word with no qualifier before it, which rules out notexcluded.a and
  // t.excluded.b. A double-quoted name comes out in backticks, and a prefix with no name after it
  // stays as written.
  const std::pair<std::string, std::string> cases[] = {
      {"a + excluded.a", "a + VALUES(a)"},
      {"'excluded.a' || excluded.b", "'excluded.a' || VALUES(b)"},
      {"'it''s excluded.x' , excluded.y", "'it''s excluded.x' , VALUES(y)"},
      {"notexcluded.a + t.excluded.b", "notexcluded.a + t.excluded.b"},
      {"`excluded.a` + excluded.\"q\"", "`excluded.a` + VALUES(`q`)"},
      {"excluded.", "excluded."},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(RewriteExcluded(in), want) << in;
}

TEST_F(MyDialectTest, DataTypes) {
  struct Case {
    schema::DataType type;
    int size;
    int precision;
    bool auto_increment;
    bool primary;
    std::string want;
  };
  // Size counts bits for numbers and length for strings and bytes. A precision turns a float into
  // a decimal, while a time without one gets six digits. An unsized string is longtext unless it
  // is a key, since MySQL cannot index a text column without a prefix length. At 70000 a string is
  // past what varchar can hold. A type the dialect does not know, such as json, is passed through.
  const Case cases[] = {
      {schema::Bool, 0, 0, false, false, "boolean"},
      {schema::Int, 8, 0, false, false, "tinyint"},
      {schema::Int, 32, 0, false, false, "int"},
      {schema::Int, 64, 0, true, true, "bigint AUTO_INCREMENT"},
      {schema::Uint, 16, 0, false, false, "smallint unsigned"},
      {schema::Uint, 64, 0, false, false, "bigint unsigned"},
      {schema::Float, 32, 0, false, false, "float"},
      {schema::Float, 64, 0, false, false, "double"},
      {schema::Float, 64, 10, false, false, "decimal(10,0)"},
      {schema::String, 0, 0, false, false, "longtext"},
      {schema::String, 0, 0, false, true, "varchar(191)"},
      {schema::String, 255, 0, false, false, "varchar(255)"},
      {schema::String, 70000, 0, false, false, "mediumtext"},
      {schema::RawJSON, 0, 0, false, false, "longtext"},
      {schema::Time, 0, 0, false, false, "datetime(6)"},
      {schema::Time, 0, 3, false, false, "datetime(3)"},
      {schema::Bytes, 0, 0, false, false, "longblob"},
      {schema::Bytes, 16, 0, false, false, "varbinary(16)"},
      {"json", 0, 0, false, false, "json"},
  };
  for (const auto& c : cases) {
    schema::Field f;
    f.DataType = c.type;
    f.Size = c.size;
    f.Precision = c.precision;
    f.AutoIncrement = c.auto_increment;
    f.PrimaryKey = c.primary;
    EXPECT_EQ(dialect_->DataTypeOf(f), c.want) << c.type << " " << c.size;
  }
  // Neither sized nor a primary key: the index setting alone is enough to get the bounded type.
  schema::Field indexed;
  indexed.DataType = schema::String;
  indexed.TagSettings["INDEX"] = "idx_name";
  EXPECT_EQ(dialect_->DataTypeOf(indexed), "varchar(191)");
}

TEST_F(MyDialectTest, StringSizeAndDatetimePrecisionSettings) {
  Config settings;
  // This size replaces both defaults for an unsized string: longtext for a plain column and
  // varchar(191) for a key.
  settings.DefaultStringSize = 100;
  settings.DisableDatetimePrecision = true;
  auto dialect = New(settings);
  schema::Field text;
  text.DataType = schema::String;
  EXPECT_EQ(dialect->DataTypeOf(text), "varchar(100)");
  text.PrimaryKey = true;
  EXPECT_EQ(dialect->DataTypeOf(text), "varchar(100)");
  text.Size = 20;
  EXPECT_EQ(dialect->DataTypeOf(text), "varchar(20)") << "a size of the field's own wins";
  schema::Field json;
  json.DataType = schema::RawJSON;
  EXPECT_EQ(dialect->DataTypeOf(json), "longtext") << "JSON text keeps its unbounded type";
  schema::Field at;
  at.DataType = schema::Time;
  EXPECT_EQ(dialect->DataTypeOf(at), "datetime");
  // The switch also overrides a precision set on the field itself, so 3 still gives a bare
  // datetime.
  at.Precision = 3;
  EXPECT_EQ(dialect->DataTypeOf(at), "datetime");
}

TEST(ApplyServerVersionTest, TurnsOnWhatTheServerLacks) {
  struct Case {
    // The rows sit on both sides of each change. MariaDB gains both renames between 10.5.1 and
    // 10.5.2, and a leading 5.5.5- is skipped, so 10.4.32 is the version compared. For MySQL,
    // index renames are there in 5.7.44 but not in 5.6.51, and 8.0.2 still lacks the column
    // rename.
    std::string version;
    bool rename_index, rename_column, no_precision;
    // CREATE INDEX ... IF NOT EXISTS parses.
    bool index_if_not_exists;
  } cases[] = {
      {"10.11.6-MariaDB-0+deb12u1", false, false, false, true},
      {"10.5.2-MariaDB", false, false, false, true},
      {"10.5.1-MariaDB-log", true, true, false, true},
      {"5.5.5-10.4.32-MariaDB", true, true, false, true},
      {"10.1.3-MariaDB", true, true, false, false},
      {"8.0.36", false, false, false, false},
      {"8.4.0", false, false, false, false},
      {"8.0.2-dmr", false, true, false, false},
      {"5.7.44-log", false, true, false, false},
      {"5.6.51", true, true, false, false},
      {"5.6.3", true, true, true, false},
  };
  for (const Case& c : cases) {
    Config cfg;
    ApplyServerVersion(c.version, &cfg);
    EXPECT_EQ(cfg.DontSupportRenameIndex, c.rename_index) << c.version;
    EXPECT_EQ(cfg.DontSupportRenameColumn, c.rename_column) << c.version;
    EXPECT_EQ(cfg.DisableDatetimePrecision, c.no_precision) << c.version;
    EXPECT_EQ(TakesCreateIndexIfNotExists(c.version), c.index_if_not_exists) << c.version;
  }
  EXPECT_FALSE(TakesCreateIndexIfNotExists("")) << "a version not asked for";
  Config given;
  given.DontSupportRenameIndex = true;
  ApplyServerVersion("8.0.36", &given);
  EXPECT_TRUE(given.DontSupportRenameIndex) << "a switch already on stays on";
}

TEST_F(MyDialectTest, ExplainAndTranslate) {
  EXPECT_EQ(dialect_->Explain("SELECT ?, ?", {7, std::string("x")}), "SELECT 7, 'x'");
  // Both errors carry the state 23000, so only the number can tell a duplicate key from a
  // foreign-key failure. The second is returned unchanged.
  base::Error dup = base::Error::From<sql::mysql::MySQLError>(1062, "23000", "Duplicate entry");
  EXPECT_TRUE(base::Is(dialect_->Translate(dup), velmar::ErrDuplicatedKey));
  base::Error other = base::Error::From<sql::mysql::MySQLError>(1452, "23000", "fk");
  EXPECT_EQ(dialect_->Translate(other), other);
  EXPECT_EQ(dialect_->Name(), "mysql");
}

TEST_F(MyDialectTest, InitializeRefusesABadDSN) {
  auto cfg = std::make_shared<velmar::Config>();
  auto db = velmar::NewHandle(cfg);
  // Open accepts any text; the DSN is parsed in Initialize, so that is where the failure appears.
  EXPECT_EQ(Open("no slash")->Initialize(*db).Message(),
            "invalid DSN: missing the slash separating the database name");
  // Asked for its version, a server that is not there fails the opening;
  // told not to ask, the dialect opens without a connection.
  EXPECT_TRUE(Open("u:p@tcp(127.0.0.1:1)/x")->Initialize(*velmar::NewHandle(cfg)));
  Config skip;
  skip.DSN = "u:p@tcp(127.0.0.1:1)/x";
  skip.SkipInitializeWithVersion = true;
  auto skipping = New(skip);
  EXPECT_FALSE(skipping->Initialize(*velmar::NewHandle(cfg)));
  EXPECT_EQ(skipping->ServerVersion(), "");
}

}  // namespace
}  // namespace norq::dialect::mysql
