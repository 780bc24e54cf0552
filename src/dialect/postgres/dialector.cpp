/*
 * Adapts the ORM to PostgreSQL: placeholders, quoting, column types, error translation and
 * savepoints. Initialize puts the connection pool into the handle's config and registers the write
 * callbacks; the sql::DB it was given or opened is what SQLDB returns. Savepoint statements run on
 * the pool of the handle's statement instead, so they stay within the transaction it carries.
 */
#include "dialect/postgres/dialector.h"

#include <re2/re2.h>

#include "dialect/explain.h"
#include "dialect/postgres/migrator.h"
#include "dialect/sql_pool.h"
#include "sql/postgres/connector.h"
#include "sql/postgres/pg_error.h"
#include "velmar/callbacks/callbacks.h"
#include "velmar/errors.h"
#include "velmar/logger/explain.h"
#include "velmar/schema/field.h"
#include "velmar/statement.h"

namespace norq::dialect::postgres {
namespace {

const re2::RE2& NumericPlaceholder() {
  // Compiled once, on first use, and shared by later Explain calls.
  static const re2::RE2 re(R"(\$(\d+))");
  return re;
}

}  // namespace

std::shared_ptr<Dialector> Open(std::string dsn) { return New(Config{std::move(dsn), nullptr}); }

std::shared_ptr<Dialector> New(Config cfg) { return std::make_shared<Dialector>(std::move(cfg)); }

void Dialector::BindVarTo(velmar::clause::Writer& w, velmar::Statement& stmt,
                          const velmar::clause::Value&) {
  // Vars must already hold the value being bound, since its size is taken as the number: the third
  // value is written $3.
  w.WriteByte('$');
  w.WriteString(std::to_string(stmt.Vars.size()));
}

void Dialector::QuoteTo(velmar::clause::Writer& w, std::string_view identifier) {
  // Each dot-separated part is one identifier; a lone * stays bare so that
  // "t.*" keeps its meaning.
  size_t start = 0;
  // public.users becomes "public"."users" and t.* becomes "t".*; a quote inside a part is doubled.
  for (;;) {
    size_t dot = identifier.find('.', start);
    std::string_view part =
        identifier.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part == "*") {
      w.WriteByte('*');
    } else {
      w.WriteByte('"');
      for (char c : part) {
        if (c == '"') w.WriteByte('"');
        w.WriteByte(c);
      }
      w.WriteByte('"');
    }
    if (dot == std::string_view::npos) break;
    w.WriteByte('.');
    start = dot + 1;
  }
}

std::string Dialector::DataTypeOf(const velmar::schema::Field& f) {
  namespace schema = velmar::schema;
  const std::string& t = f.DataType;
  if (t == schema::Bool) return "boolean";
  if (t == schema::Int || t == schema::Uint) {
    // PostgreSQL has no unsigned integers: an unsigned type takes the next
    // wider signed one, so every value of it fits (uint64 stays bigint and
    // the client refuses values above its range).
    int size = f.Size;
    // uint8 turns into 16 and smallint, uint16 into 32 and integer, uint32 into 64 and bigint. The
    // doubling comes before the serial types are chosen, so an auto-increment uint32 gets
    // bigserial.
    if (t == schema::Uint && size > 0 && size < 64) size *= 2;
    if (f.AutoIncrement) {
      if (size <= 16) return "smallserial";
      if (size <= 32) return "serial";
      return "bigserial";
    }
    if (size <= 16) return "smallint";
    if (size <= 32) return "integer";
    return "bigint";
  }
  if (t == schema::Float) {
    // A precision selects exact decimals. Without one the size decides: real up to 32 bits, double
    // precision above that or when it is unset.
    if (f.Precision > 0) {
      if (f.Scale > 0)
        return "numeric(" + std::to_string(f.Precision) + "," + std::to_string(f.Scale) + ")";
      return "numeric(" + std::to_string(f.Precision) + ")";
    }
    return f.Size > 0 && f.Size <= 32 ? "real" : "double precision";
  }
  if (t == schema::String) {
    if (f.Size > 0) return "varchar(" + std::to_string(f.Size) + ")";
    return "text";
  }
  // JSON columns hold the record's JSON text, as the control plane's tables
  // keep it.
  if (t == schema::RawJSON) return "text";
  if (t == schema::Time) {
    if (f.Precision > 0) return "timestamptz(" + std::to_string(f.Precision) + ")";
    return "timestamptz";
  }
  if (t == schema::Bytes) return "bytea";
  // Any other DataType is passed through as the SQL type, so a field can name one directly.
  return t;
}

velmar::clause::ExprPtr Dialector::DefaultValueOf(const velmar::schema::Field&) {
  return std::make_shared<velmar::clause::Expr>("DEFAULT");
}

const velmar::clause::SQLQuoting& Dialector::Quoting() const {
  static constexpr velmar::clause::SQLQuoting kQuoting{
      .quotes = "'\"", .escapeStrings = true, .dollarQuotes = true};
  return kQuoting;
}

std::string Dialector::Explain(std::string_view sql, const velmar::clause::List& vars) {
  return velmar::logger::ExplainSQL(sql, &NumericPlaceholder(), "'", ExplainValues(vars));
}

base::Error Dialector::Initialize(velmar::DB& db) {
  // A connection given in Config is kept. One opened here is stored in cfg_, so a second
  // Initialize reuses it.
  if (!cfg_.Conn) cfg_.Conn = sql::OpenDB(sql::postgres::NewConnector(cfg_.DSN));
  db.Config->ConnPool = std::make_shared<SQLDBPool>(cfg_.Conn);
  velmar::steps::Config callbacks;
  // PostgreSQL reports no last insert identifier: values the database
  // supplies (a serial key above all) come back through RETURNING.
  callbacks.WithReturning = true;
  // The clauses stand in the order PostgreSQL's grammar wants, with RETURNING last.
  callbacks.CreateClauses = {"INSERT", "VALUES", "ON CONFLICT", "RETURNING"};
  callbacks.UpdateClauses = {"UPDATE", "SET", "WHERE", "RETURNING"};
  callbacks.DeleteClauses = {"DELETE", "FROM", "WHERE", "RETURNING"};
  velmar::steps::RegisterDefaultCallbacks(db, callbacks);
  return {};
}

std::shared_ptr<velmar::Migrator> Dialector::Migrator(velmar::DB& db) {
  velmar::migrator::Config config;
  // PostgreSQL's CREATE TABLE cannot declare plain indexes, so they need statements of their own
  // afterwards.
  config.CreateIndexAfterCreateTable = true;
  // db must be owned by a shared_ptr, or shared_from_this throws.
  config.DB = db.shared_from_this();
  config.Dialector = db.Config->Dialector;
  return std::make_shared<postgres::Migrator>(std::move(config));
}

base::Error Dialector::Translate(const base::Error& err) {
  const auto* pg = base::As<sql::postgres::PgError>(err);
  // Errors with another code, or not from the server, go back unchanged.
  if (pg != nullptr && pg->Code == sql::postgres::kUniqueViolation) {
    // The ORM's value for identity tests, with the server's error kept
    // behind it for As.
    return base::Wrap(velmar::ErrDuplicatedKey.Message(), {velmar::ErrDuplicatedKey, err});
  }
  return err;
}

namespace {

// The SQL runs without arguments: a savepoint name is an identifier and cannot be a bind variable,
// so the callers quote it into the text. A handle without a statement or pool has nothing to run
// on and gets ErrInvalidTransaction.
base::Error RunOn(velmar::DB& tx, const std::string& sql) {
  const auto& stmt = tx.Statement;
  if (!stmt || !stmt->ConnPool) return velmar::ErrInvalidTransaction;
  return stmt->ConnPool->ExecContext(stmt->Context, sql, {}, nullptr);
}

}  // namespace

base::Error Dialector::SavePoint(velmar::DB& tx, std::string_view name) {
  velmar::clause::StringWriter w;
  w.WriteString("SAVEPOINT ");
  QuoteTo(w, name);
  return RunOn(tx, w.str());
}

// PostgreSQL keeps the savepoint after this, so the same name can be rolled back to again.
base::Error Dialector::RollbackTo(velmar::DB& tx, std::string_view name) {
  velmar::clause::StringWriter w;
  w.WriteString("ROLLBACK TO SAVEPOINT ");
  QuoteTo(w, name);
  return RunOn(tx, w.str());
}

// Null until Initialize has run if Config brought no connection.
std::shared_ptr<sql::DB> Dialector::SQLDB() const { return cfg_.Conn; }

}  // namespace norq::dialect::postgres
