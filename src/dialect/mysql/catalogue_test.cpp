// The MySQL dialect against the test MariaDB: catalogue queries, an upsert
// written by the dialect and run, savepoints and a real duplicate entry.
#include "dialect/mysql/catalogue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "base/env.h"
#include "dialect/mysql/dialector.h"
#include "dialect/sql_pool.h"
#include "sql/mysql/connector.h"
#include "velmar/errors.h"
#include "velmar/statement.h"

namespace norq::dialect::mysql {
namespace {

namespace clause = velmar::clause;

clause::Column CatalogueCol(std::string name, std::string table = "") {
  clause::Column c;
  c.Table = std::move(table);
  c.Name = std::move(name);
  return c;
}

// Runs against a live server and gives each test a fresh table, with the process id in its name so
// that concurrent runs do not collide. Without a configured host the tests are skipped, or fail
// when NORQ_TEST_REQUIRE_SERVICES is 1, so that a run meant to have the server cannot pass by
// skipping.
class MyCatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (base::Getenv("NORQ_TEST_MYSQL_HOST").empty()) {
      if (base::Getenv("NORQ_TEST_REQUIRE_SERVICES") == "1")
        FAIL() << "NORQ_TEST_MYSQL_HOST is not set";
      GTEST_SKIP() << "NORQ_TEST_MYSQL_HOST is not set";
    }
    std::string dsn = base::Getenv("NORQ_TEST_MYSQL_USER") + ":" +
                      base::Getenv("NORQ_TEST_MYSQL_PASSWORD") + "@tcp(" +
                      base::Getenv("NORQ_TEST_MYSQL_HOST") + ":" +
                      base::Getenv("NORQ_TEST_MYSQL_PORT") + ")/" +
                      base::Getenv("NORQ_TEST_MYSQL_DB") + "?parseTime=true";
    dialect_ = Open(dsn);
    cfg_ = std::make_shared<velmar::Config>();
    cfg_->Dialector = dialect_;
    db_ = velmar::NewHandle(cfg_);
    ASSERT_FALSE(dialect_->Initialize(*db_));
    // Initialize creates the pool, so it can only be picked up after that call.
    pool_ = cfg_->ConnPool;
    table_ = "sqlplat_c" + std::to_string(::getpid());
    Exec("DROP TABLE IF EXISTS " + table_);
    // The columns cover one case each: a quoted default with a doubled quote, a single-column
    // unique key, a decimal's precision and scale, a NULL default and a comment.
    Exec("CREATE TABLE " + table_ +
         " (id bigint unsigned PRIMARY KEY AUTO_INCREMENT, name varchar(100) NOT NULL DEFAULT "
         "'it''s', org varchar(64) UNIQUE, price decimal(10,2), hits int DEFAULT NULL, "
         "body longtext COMMENT 'the definition') ENGINE=InnoDB");
  }
  void TearDown() override {
    // TearDown also runs after a skipped or failed SetUp, when pool_ may still be null.
    if (pool_) Exec("DROP TABLE IF EXISTS " + table_);
  }
  void Exec(const std::string& q, const std::vector<sql::Value>& args = {}) {
    base::Error err = pool_->ExecContext(base::Background(), q, args, nullptr);
    // A failed ASSERT returns from Exec only; the calling test is marked as failed but goes on.
    ASSERT_FALSE(err) << q << ": " << err.Message();
  }

  std::shared_ptr<Dialector> dialect_;
  std::shared_ptr<velmar::Config> cfg_;
  std::shared_ptr<velmar::DB> db_;
  std::shared_ptr<velmar::ConnPool> pool_;
  std::string table_;
};

TEST_F(MyCatalogueTest, CatalogueQueries) {
  auto ctx = base::Background();
  std::string name;
  ASSERT_FALSE(CurrentDatabase(ctx, *pool_, &name));
  EXPECT_EQ(name, base::Getenv("NORQ_TEST_MYSQL_DB"));
  std::vector<std::string> tables;
  ASSERT_FALSE(GetTables(ctx, *pool_, &tables));
  EXPECT_NE(std::find(tables.begin(), tables.end(), table_), tables.end());

  std::vector<CatalogueColumn> cols;
  ASSERT_FALSE(ColumnTypes(ctx, *pool_, table_, &cols));
  ASSERT_EQ(cols.size(), 6u);
  EXPECT_EQ(cols[0].Name, "id");
  EXPECT_EQ(cols[0].DataType, "bigint");
  // The display width (20) is what MariaDB prints; newer MySQL servers leave it out for bigint.
  EXPECT_EQ(cols[0].ColumnType, "bigint(20) unsigned");
  EXPECT_TRUE(cols[0].PrimaryKey);
  EXPECT_TRUE(cols[0].AutoIncrement);
  EXPECT_FALSE(cols[0].Nullable);
  EXPECT_EQ(cols[1].Length, 100);
  EXPECT_EQ(cols[1].Default, "it's");
  EXPECT_FALSE(cols[1].Nullable);
  EXPECT_TRUE(cols[2].Unique);
  EXPECT_EQ(cols[3].Precision, 10);
  EXPECT_EQ(cols[3].Scale, 2);
  // DEFAULT NULL has to come back as no default, not as the text NULL.
  EXPECT_FALSE(cols[4].Default.has_value());
  EXPECT_EQ(cols[5].Comment, "the definition");
  EXPECT_FALSE(cols[4].Comment.has_value());
  // An unknown table is no error. cols still holds the six columns from above, so this also shows
  // that the output is cleared.
  ASSERT_FALSE(ColumnTypes(ctx, *pool_, "sqlplat_no_such_table", &cols));
  EXPECT_TRUE(cols.empty());
}

TEST_F(MyCatalogueTest, UpsertSavepointsAndDuplicates) {
  auto& s = *db_->Statement;
  s.Table = table_;
  s.AddClause(std::make_shared<clause::Insert>());
  auto values = std::make_shared<clause::Values>();
  values->Columns = {CatalogueCol("org"), CatalogueCol("hits")};
  values->Values = {{std::string("acme"), 2}};
  s.AddClause(values);
  auto oc = std::make_shared<clause::OnConflict>();
  oc->Columns = {CatalogueCol("org")};
  // The update is spelled the ON CONFLICT way, with excluded naming the row that was to be
  // inserted, so running it also covers how the dialect's builder renders that name for the
  // server.
  oc->DoUpdates = clause::Set{{CatalogueCol("hits"), clause::Expr("hits + excluded.hits")}};
  s.AddClause(oc);
  s.Build({"INSERT", "VALUES", "ON CONFLICT"});
  // The same values as in the VALUES clause and in its column order, as the pool takes them.
  std::vector<sql::Value> args = {"acme", int64_t{2}};
  Exec(s.SQL, args);
  // The first run inserts hits = 2; the second meets the unique key on org and adds 2, which gives
  // the 4 expected below.
  Exec(s.SQL, args);
  int64_t hits = 0;
  ASSERT_FALSE(
      pool_->QueryRowContext(base::Background(), "SELECT hits FROM " + table_, {}).Scan(&hits));
  EXPECT_EQ(hits, 4);

  auto* beginner = dynamic_cast<velmar::ConnPoolBeginner*>(pool_.get());
  ASSERT_NE(beginner, nullptr);
  std::shared_ptr<velmar::ConnPool> tx;
  ASSERT_FALSE(beginner->BeginTx(base::Background(), {}, &tx));
  // A second handle whose statement runs on the transaction. Savepoints belong to one connection,
  // so they have to go through tx and not through the pool.
  auto tx_handle = velmar::NewHandle(cfg_);
  tx_handle->Statement->ConnPool = tx;
  ASSERT_FALSE(tx->ExecContext(base::Background(), "INSERT INTO " + table_ + " (org) VALUES (?)",
                               {"b"}, nullptr));
  ASSERT_FALSE(dialect_->SavePoint(*tx_handle, "sp0xc0ffee"));
  ASSERT_FALSE(tx->ExecContext(base::Background(), "INSERT INTO " + table_ + " (org) VALUES (?)",
                               {"c"}, nullptr));
  // InnoDB undoes only the statement that hits a duplicate key, so the transaction stays open and
  // the rollback to the savepoint below still works.
  base::Error dup = tx->ExecContext(base::Background(),
                                    "INSERT INTO " + table_ + " (org) VALUES (?)", {"b"}, nullptr);
  EXPECT_TRUE(base::Is(dialect_->Translate(dup), velmar::ErrDuplicatedKey)) << dup.Message();
  ASSERT_FALSE(dialect_->RollbackTo(*tx_handle, "sp0xc0ffee"));
  // The count below goes through the pool, perhaps on another connection, and sees the rows only
  // once they are committed. The reference cast throws if tx cannot commit.
  ASSERT_FALSE(dynamic_cast<velmar::TxCommitter&>(*tx).Commit());
  int64_t n = 0;
  ASSERT_FALSE(
      pool_->QueryRowContext(base::Background(), "SELECT count(*) FROM " + table_, {}).Scan(&n));
  EXPECT_EQ(n, 2);  // acme and b; c went with the savepoint
}

}  // namespace
}  // namespace norq::dialect::mysql
