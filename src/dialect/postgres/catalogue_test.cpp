// The PostgreSQL dialect against the test server: the catalogue queries in
// a schema of the test's own, the handle's pool, savepoints and the
// translation of a real unique violation.
#include "dialect/postgres/catalogue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "dialect/postgres/dialector.h"
#include "dialect/sql_pool.h"
#include "sql/postgres/connector.h"
#include "velmar/errors.h"
#include "velmar/statement.h"

namespace norq::dialect::postgres {
namespace {

// Each test gets a fresh schema and two ways to reach it: pool_ keeps the server's default search
// path, while conn_ has the test schema as its current one. Using both shows whether a lookup
// follows the current schema or the qualified name.
class PgCatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dsn = std::getenv("NORQ_TEST_PG_DSN");
    // Without a DSN the test is skipped, or fails when NORQ_TEST_REQUIRE_SERVICES is 1, so a run
    // that needs the services cannot pass by skipping. Both macros return from SetUp.
    if (dsn == nullptr) {
      const char* req = std::getenv("NORQ_TEST_REQUIRE_SERVICES");
      if (req != nullptr && std::string(req) == "1") FAIL() << "NORQ_TEST_PG_DSN is not set";
      GTEST_SKIP() << "NORQ_TEST_PG_DSN is not set";
    }
    db_ = sql::OpenDB(sql::postgres::NewConnector(dsn));
    pool_ = std::make_shared<SQLDBPool>(db_);
    // The process id keeps parallel test processes apart. Tests in one process share the name,
    // hence the drop before the create.
    schema_ = "sqlplat_s" + std::to_string(::getpid());
    Exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
    Exec("CREATE SCHEMA " + schema_);
    // The columns cover a serial key, a length with a default, a one-column unique and a numeric
    // with a scale. PostgreSQL names the implied constraints itself, apis_pkey and apis_org_key,
    // and the tests look for those names.
    Exec("CREATE TABLE " + schema_ +
         ".apis (id bigserial PRIMARY KEY, name varchar(100) NOT NULL DEFAULT 'x', "
         "org text UNIQUE, price numeric(10,2), at timestamptz, body text, "
         "CONSTRAINT apis_price_check CHECK (price >= 0))");
    Exec("CREATE INDEX idx_apis_org_name ON " + schema_ + ".apis (org, name)");
    Exec("COMMENT ON COLUMN " + schema_ + ".apis.body IS 'the definition'");
    Exec("CREATE VIEW " + schema_ + ".apis_view AS SELECT id FROM " + schema_ + ".apis");
    // A dedicated connection whose current schema is the test's.
    std::unique_ptr<sql::Conn> conn;
    ASSERT_FALSE(db_->Conn(base::Background(), &conn));
    // SET search_path holds for one session only, and db_ may run each statement on a different
    // connection, so the setting needs a connection that is held on to.
    ASSERT_FALSE(conn->ExecContext(base::Background(), "SET search_path TO " + schema_));
    conn_ = std::make_shared<SQLConnPool>(std::move(conn));
  }
  void TearDown() override {
    // Lets go of the connection before the schema is dropped. TearDown also runs after a skipped
    // SetUp, when db_ is still null.
    conn_.reset();
    if (db_) Exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
  }
  // A failed ASSERT leaves only this function, so SetUp goes on; gtest then does not run the test
  // body.
  void Exec(const std::string& q) {
    base::Error err = db_->ExecContext(base::Background(), q);
    ASSERT_FALSE(err) << q << ": " << err.Message();
  }

  std::shared_ptr<sql::DB> db_;
  std::shared_ptr<SQLDBPool> pool_;
  std::shared_ptr<SQLConnPool> conn_;
  std::string schema_;
};

TEST_F(PgCatalogueTest, ProbesLookInTheCurrentSchema) {
  auto ctx = base::Background();
  std::string s;
  ASSERT_FALSE(CurrentSchema(ctx, *conn_, &s));
  EXPECT_EQ(s, schema_);
  ASSERT_FALSE(CurrentDatabase(ctx, *conn_, &s));
  // The DSN must point at a database called norq.
  EXPECT_EQ(s, "norq");
  std::vector<std::string> tables;
  ASSERT_FALSE(GetTables(ctx, *conn_, &tables));
  EXPECT_EQ(tables, std::vector<std::string>{"apis"});  // the view is no table

  struct Case {
    bool got;
    bool want;
    const char* what;
  };
  const std::string q = schema_ + ".apis";
  // The answers are collected first and compared below with EXPECT, so one mismatch does not hide
  // the rest. Through pool_, apis is found only by its qualified name. The last name would make
  // the condition true if it were pasted into the SQL; as a bind variable it is just a constraint
  // that does not exist.
  const Case cases[] = {
      {HasTable(ctx, *conn_, "apis"), true, "table"},
      {HasTable(ctx, *conn_, "apis_view"), false, "view"},
      {HasTable(ctx, *pool_, "apis"), false, "other schema"},
      {HasTable(ctx, *pool_, q), true, "qualified"},
      {HasColumn(ctx, *conn_, "apis", "org"), true, "column"},
      {HasColumn(ctx, *conn_, "apis", "ORG"), false, "column case"},
      {HasColumn(ctx, *pool_, q, "price"), true, "qualified column"},
      {HasIndex(ctx, *conn_, "apis", "idx_apis_org_name"), true, "index"},
      {HasIndex(ctx, *conn_, "apis", "idx_nope"), false, "no index"},
      {HasConstraint(ctx, *conn_, "apis", "apis_price_check"), true, "check"},
      {HasConstraint(ctx, *conn_, "apis", "apis_pkey"), true, "primary key"},
      {HasConstraint(ctx, *pool_, q, "apis_org_key"), true, "qualified unique"},
      {HasConstraint(ctx, *conn_, "apis", "x' OR '1'='1"), false, "quote in name"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST_F(PgCatalogueTest, ColumnTypesAndIndexes) {
  std::vector<CatalogueColumn> cols;
  ASSERT_FALSE(ColumnTypes(base::Background(), *conn_, "apis", &cols));
  ASSERT_EQ(cols.size(), 6u);
  const auto& id = cols[0];
  EXPECT_EQ(id.Name, "id");
  EXPECT_EQ(id.DataType, "int8");
  EXPECT_TRUE(id.PrimaryKey);
  EXPECT_TRUE(id.AutoIncrement);
  EXPECT_FALSE(id.Nullable);
  const auto& name = cols[1];
  EXPECT_EQ(name.ColumnType, "character varying(100)");
  EXPECT_EQ(name.Length, 100);
  EXPECT_FALSE(name.Nullable);
  EXPECT_EQ(name.Default, "'x'::character varying");
  // name is only part of a two-column index that is not unique, while org has a unique index of
  // its own.
  EXPECT_FALSE(name.Unique);
  EXPECT_TRUE(cols[2].Unique);
  EXPECT_TRUE(cols[2].Nullable);
  EXPECT_EQ(cols[3].Precision, 10);
  EXPECT_EQ(cols[3].Scale, 2);
  EXPECT_EQ(cols[4].DataType, "timestamptz");
  EXPECT_FALSE(cols[4].Length.has_value());
  EXPECT_EQ(cols[5].Comment, "the definition");
  EXPECT_FALSE(cols[4].Comment.has_value());

  std::vector<CatalogueIndex> idx;
  // Goes through pool_ with the qualified name to cover that path too; the Table of an entry must
  // still be plain apis.
  ASSERT_FALSE(GetIndexes(base::Background(), *pool_, schema_ + ".apis", &idx));
  ASSERT_EQ(idx.size(), 3u);
  EXPECT_EQ(idx[0].Name, "apis_org_key");
  EXPECT_TRUE(idx[0].Unique);
  EXPECT_EQ(idx[1].Name, "apis_pkey");
  EXPECT_TRUE(idx[1].PrimaryKey);
  EXPECT_EQ(idx[2].Name, "idx_apis_org_name");
  EXPECT_EQ(idx[2].Columns, (std::vector<std::string>{"org", "name"}));
  EXPECT_FALSE(idx[2].Unique);
  EXPECT_EQ(idx[2].Table, "apis");
}

TEST_F(PgCatalogueTest, HandlePoolSavepointsAndDuplicates) {
  // With the connection handed over no DSN is needed, and Initialize must keep db_ rather than
  // open another.
  auto dialect = New(Config{"", db_});
  auto cfg = std::make_shared<velmar::Config>();
  cfg->Dialector = dialect;
  auto db = velmar::NewHandle(cfg);
  ASSERT_FALSE(dialect->Initialize(*db));
  ASSERT_NE(std::dynamic_pointer_cast<SQLDBPool>(cfg->ConnPool), nullptr);
  EXPECT_EQ(dialect->SQLDB(), db_);

  auto* beginner = dynamic_cast<velmar::ConnPoolBeginner*>(cfg->ConnPool.get());
  ASSERT_NE(beginner, nullptr);
  std::shared_ptr<velmar::ConnPool> tx;
  ASSERT_FALSE(beginner->BeginTx(base::Background(), {}, &tx));
  auto tx_handle = velmar::NewHandle(cfg);
  // SavePoint and RollbackTo run on the statement's pool, so it has to be the transaction; the
  // plain pool could pick another connection.
  tx_handle->Statement->ConnPool = tx;
  const std::string t = schema_ + ".apis";
  ASSERT_FALSE(tx->ExecContext(base::Background(), "INSERT INTO " + t + " (org) VALUES ($1)", {"a"},
                               nullptr));
  ASSERT_FALSE(dialect->SavePoint(*tx_handle, "sp0xc0ffee"));
  // org is unique, so a second a is refused. PostgreSQL then rejects further statements in the
  // transaction until a rollback, which is why the savepoint comes first.
  base::Error dup = tx->ExecContext(base::Background(), "INSERT INTO " + t + " (org) VALUES ($1)",
                                    {"a"}, nullptr);
  EXPECT_TRUE(base::Is(dialect->Translate(dup), velmar::ErrDuplicatedKey)) << dup.Message();
  // Back to the savepoint the transaction is usable again.
  ASSERT_FALSE(dialect->RollbackTo(*tx_handle, "sp0xc0ffee"));
  ASSERT_FALSE(tx->ExecContext(base::Background(), "INSERT INTO " + t + " (org) VALUES ($1)", {"b"},
                               nullptr));
  // The name is quoted, so its space is legal and the error comes from the savepoint not existing.
  EXPECT_TRUE(dialect->RollbackTo(*tx_handle, "no such"));
  ASSERT_FALSE(dynamic_cast<velmar::TxCommitter&>(*tx).Rollback());
  int64_t n = -1;
  ASSERT_FALSE(db_->QueryRowContext(base::Background(), "SELECT count(*) FROM " + t).Scan(&n));
  // n started at -1, so 0 is a real count: the rollback undid both a and b.
  EXPECT_EQ(n, 0);
  // A transaction cannot begin another.
  EXPECT_EQ(dynamic_cast<velmar::ConnPoolBeginner*>(tx.get()), nullptr);
}

}  // namespace
}  // namespace norq::dialect::postgres
