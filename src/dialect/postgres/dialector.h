// The PostgreSQL dialect of the ORM: quoting ("" doubled), $n bind
// variables, column types, defaults, error translation (a unique violation
// is the ORM's duplicated key), savepoints and Explain, over the SQL client
// layer's PostgreSQL driver. Creates read the values the database supplies
// back through RETURNING.
//
// Thread-safety: a Dialector is shared by every task using its handles; all
// its operations may run concurrently. Initialize runs once, from Open.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "sql/db.h"
#include "velmar/dialector.h"

namespace norq::dialect::postgres {

inline constexpr std::string_view kName = "postgres";

struct Config {
  // A libpq connection string or postgres:// URL; used when Conn is null.
  std::string DSN;
  // An open client handle to run on instead of opening one.
  std::shared_ptr<sql::DB> Conn;
};

class Dialector final : public velmar::Dialector,
                        public velmar::ErrorTranslator,
                        public velmar::QuotingDialector,
                        public velmar::SavePointerDialectorInterface {
 public:
  explicit Dialector(Config cfg) : cfg_(std::move(cfg)) {}

  void BindVarTo(velmar::clause::Writer& w, velmar::Statement& stmt,
                 const velmar::clause::Value& v) override;
  std::string DataTypeOf(const velmar::schema::Field& f) override;
  velmar::clause::ExprPtr DefaultValueOf(const velmar::schema::Field& f) override;
  std::string Explain(std::string_view sql, const velmar::clause::List& vars) override;
  base::Error Initialize(velmar::DB& db) override;
  // The dialect's migrator over db, a session made for it.
  std::shared_ptr<velmar::Migrator> Migrator(velmar::DB& db) override;
  std::string Name() const override { return std::string(kName); }
  void QuoteTo(velmar::clause::Writer& w, std::string_view identifier) override;

  base::Error Translate(const base::Error& err) override;

  // '...' and "..." with doubled quotes (standard_conforming_strings is
  // on: a backslash is text), E'...' with backslash escapes, and
  // $tag$...$tag$.
  const velmar::clause::SQLQuoting& Quoting() const override;

  // SAVEPOINT and ROLLBACK TO SAVEPOINT on tx's connection; the name is
  // quoted like any identifier.
  base::Error SavePoint(velmar::DB& tx, std::string_view name) override;
  base::Error RollbackTo(velmar::DB& tx, std::string_view name) override;

  // The client handle Initialize opened or was given.
  std::shared_ptr<sql::DB> SQLDB() const;

 private:
  Config cfg_;
};

std::shared_ptr<Dialector> Open(std::string dsn);
std::shared_ptr<Dialector> New(Config cfg);

}  // namespace norq::dialect::postgres
