// The PostgreSQL dialect's SQL texts, written through an ORM statement with
// no server behind it.
#include "dialect/postgres/dialector.h"

#include <gtest/gtest.h>

#include "sql/postgres/pg_error.h"
#include "velmar/errors.h"
#include "velmar/schema/field.h"
#include "velmar/statement.h"

namespace norq::dialect::postgres {
namespace {

namespace clause = velmar::clause;
namespace schema = velmar::schema;

// Sets nothing but Name, so the expected texts hold bare column names such as "id" with no table
// in front.
clause::Column Col(std::string name) {
  clause::Column c;
  c.Name = std::move(name);
  return c;
}

// Builds an ORM handle around the dialect with no connection pool set, so a test can write SQL but
// has nothing to send it to.
class PgDialectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto cfg = std::make_shared<velmar::Config>();
    cfg->Dialector = dialect_;
    db_ = velmar::NewHandle(cfg);
  }
  // One statement belongs to the handle, so repeated calls within a test return the same SQL text
  // and the same bound values.
  velmar::Statement& Stmt() { return *db_->Statement; }

  // The empty DSN is enough because these tests just produce text. This member is initialised
  // before SetUp runs, which puts it into the config there.
  std::shared_ptr<Dialector> dialect_ = Open("");
  std::shared_ptr<velmar::DB> db_;
};

// The cases fix how a dot is read: it separates parts, each quoted by itself, so "a..b" gives
// three parts with an empty one in the middle. A star after a dot stays bare, and a quote inside a
// name is doubled.
TEST_F(PgDialectTest, Quoting) {
  const std::pair<std::string, std::string> cases[] = {
      {"users", "\"users\""},       {"public.users", "\"public\".\"users\""},
      {"we\"ird", "\"we\"\"ird\""}, {"\"", "\"\"\"\""},
      {"t.*", "\"t\".*"},           {"a..b", "\"a\".\"\".\"b\""},
      {"ünï code", "\"ünï code\""},
  };
  for (const auto& [in, want] : cases) {
    clause::StringWriter w;
    dialect_->QuoteTo(w, in);
    EXPECT_EQ(w.str(), want) << in;
  }
}

TEST_F(PgDialectTest, BindVariablesNumberByPosition) {
  auto& s = Stmt();
  // The list takes one placeholder per element, so three question marks become four variables: 1
  // is $1, 2 and 3 are $2 and $3, and "x" is $4.
  clause::Expr("a = ? AND b IN ? AND c = ?", {1, clause::List{2, 3}, std::string("x")}).Build(s);
  EXPECT_EQ(s.SQL, "a = $1 AND b IN ($2,$3) AND c = $4");
  EXPECT_EQ(s.Vars.size(), 4u);
  // Numbers go on past nine without clashing ($1 against $10).
  s.SQL.clear();
  // Clearing SQL left the four values in Vars, and a placeholder takes its number from there.
  // Seven more make eleven, hence a text ending in $11.
  for (int i = 0; i < 7; ++i) s.AddVar(s, clause::Value(i));
  EXPECT_EQ(s.SQL.substr(s.SQL.size() - 3), "$11");
}

TEST_F(PgDialectTest, InsertWithOnConflict) {
  auto& s = Stmt();
  s.Table = "stats";
  s.AddClause(std::make_shared<clause::Insert>());
  auto values = std::make_shared<clause::Values>();
  values->Columns = {Col("id"), Col("hits")};
  // One row of two values, which become $1 and $2.
  values->Values = {{std::string("k"), 1}};
  s.AddClause(values);
  auto oc = std::make_shared<clause::OnConflict>();
  oc->Columns = {Col("id")};
  // An expression is written into the SET as SQL text instead of being bound, so the statement
  // still ends with two variables. The text therefore has to carry its own quoting.
  oc->DoUpdates = clause::Set{{Col("hits"), clause::Expr("\"stats\".\"hits\" + excluded.hits")}};
  s.AddClause(oc);
  s.Build({"INSERT", "VALUES", "ON CONFLICT"});
  EXPECT_EQ(s.SQL,
            "INSERT INTO \"stats\" (\"id\",\"hits\") VALUES ($1,$2) ON CONFLICT (\"id\") DO "
            "UPDATE SET \"hits\"=\"stats\".\"hits\" + excluded.hits");
}

// Integer sizes are in bits. Unsigned types move to a wider signed one where needed: a 16-bit
// unsigned reaches 65535, past smallint's 32767, so it becomes integer. A precision turns a float
// into numeric, and a type name the dialect has no mapping for, such as jsonb, comes back as
// written.
TEST_F(PgDialectTest, DataTypes) {
  struct Case {
    schema::DataType type;
    int size = 0;
    int precision = 0;
    int scale = 0;
    bool auto_increment = false;
    std::string want;
  };
  const Case cases[] = {
      {schema::Bool, 0, 0, 0, false, "boolean"},
      {schema::Int, 8, 0, 0, false, "smallint"},
      {schema::Int, 16, 0, 0, false, "smallint"},
      {schema::Int, 32, 0, 0, false, "integer"},
      {schema::Int, 64, 0, 0, false, "bigint"},
      {schema::Int, 32, 0, 0, true, "serial"},
      {schema::Int, 64, 0, 0, true, "bigserial"},
      {schema::Uint, 8, 0, 0, false, "smallint"},
      {schema::Uint, 16, 0, 0, false, "integer"},
      {schema::Uint, 32, 0, 0, false, "bigint"},
      {schema::Uint, 64, 0, 0, false, "bigint"},
      {schema::Uint, 16, 0, 0, true, "serial"},
      {schema::Float, 32, 0, 0, false, "real"},
      {schema::Float, 64, 0, 0, false, "double precision"},
      {schema::Float, 64, 10, 2, false, "numeric(10,2)"},
      {schema::Float, 64, 10, 0, false, "numeric(10)"},
      {schema::String, 0, 0, 0, false, "text"},
      {schema::String, 100, 0, 0, false, "varchar(100)"},
      {schema::RawJSON, 0, 0, 0, false, "text"},
      {schema::Time, 0, 0, 0, false, "timestamptz"},
      {schema::Time, 0, 3, 0, false, "timestamptz(3)"},
      {schema::Bytes, 0, 0, 0, false, "bytea"},
      {"jsonb", 0, 0, 0, false, "jsonb"},
  };
  for (const auto& c : cases) {
    schema::Field f;
    f.DataType = c.type;
    f.Size = c.size;
    f.Precision = c.precision;
    f.Scale = c.scale;
    f.AutoIncrement = c.auto_increment;
    EXPECT_EQ(dialect_->DataTypeOf(f), c.want) << c.type << " " << c.size;
  }
  auto def =
      std::dynamic_pointer_cast<const clause::Expr>(dialect_->DefaultValueOf(schema::Field{}));
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->SQL, "DEFAULT");
}

TEST_F(PgDialectTest, ExplainWritesLiterals) {
  clause::List vars;
  for (int i = 1; i <= 10; ++i) vars.push_back(i);
  // Index 1 is the second value, so $2 prints as a quoted string while $1 and $10 print as
  // numbers.
  vars[1] = std::string("it's");
  EXPECT_EQ(dialect_->Explain("SELECT $1, $2, $10", vars), "SELECT 1, 'it\\'s', 10");
  EXPECT_EQ(dialect_->Name(), "postgres");
}

TEST_F(PgDialectTest, TranslateUniqueViolation) {
  auto pg = std::make_shared<sql::postgres::PgError>();
  pg->Severity = "ERROR";
  pg->Code = "23505";
  pg->Msg = "duplicate key value violates unique constraint \"t_pkey\"";
  base::Error server(pg);
  base::Error got = dialect_->Translate(server);
  // The translated error has to answer to both sides: it matches the ORM's duplicated key and
  // shows that message, yet the driver's PgError can still be pulled out of it.
  EXPECT_TRUE(base::Is(got, velmar::ErrDuplicatedKey));
  EXPECT_EQ(got.Message(), "duplicated key not allowed");
  EXPECT_NE(base::As<sql::postgres::PgError>(got), nullptr);

  // A copy, because the first error still shares the original object and changing its code in
  // place would change that error too.
  auto other = std::make_shared<sql::postgres::PgError>(*pg);
  other->Code = "23503";
  base::Error fk(other);
  // Codes without a translation hand back the same error, and an empty error stays empty, so
  // callers can pass results through unconditionally.
  EXPECT_EQ(dialect_->Translate(fk), fk);
  EXPECT_FALSE(dialect_->Translate(base::Error()));
}

}  // namespace
}  // namespace norq::dialect::postgres
