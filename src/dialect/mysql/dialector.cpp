/*
 * Gives the ORM its MySQL spelling of placeholders, names, column types, savepoints and errors.
 * Initialize prepares the rest: it opens or adopts the client handle, lets the server's version
 * set switches in the settings, and registers the clause writer and the statement steps.
 * DataTypeOf reads those settings later, so column types asked for before Initialize do not
 * reflect the server. Savepoint names go through the same QuoteTo as other identifiers.
 */
#include "dialect/mysql/dialector.h"

#include <array>

#include "dialect/explain.h"
#include "dialect/mysql/migrator.h"
#include "dialect/mysql/on_duplicate_key.h"
#include "dialect/sql_pool.h"
#include "sql/mysql/connector.h"
#include "sql/mysql/my_error.h"
#include "velmar/callbacks/callbacks.h"
#include "velmar/errors.h"
#include "velmar/logger/explain.h"
#include "velmar/schema/field.h"
#include "velmar/statement.h"

namespace norq::dialect::mysql {

std::shared_ptr<Dialector> Open(std::string dsn) { return New(Config{std::move(dsn), nullptr}); }

std::shared_ptr<Dialector> New(Config cfg) { return std::make_shared<Dialector>(std::move(cfg)); }

void Dialector::BindVarTo(velmar::clause::Writer& w, velmar::Statement&,
                          const velmar::clause::Value&) {
  // MySQL's placeholders are positional and carry no number, so neither the statement nor the
  // value matters here.
  w.WriteByte('?');
}

// Quotes each dot-separated part by itself: db.users becomes `db`.`users`, and users.* becomes
// `users`.* because a quoted star would be a column name. A dot always separates, so a name that
// contains one cannot be passed as a single identifier.
void Dialector::QuoteTo(velmar::clause::Writer& w, std::string_view identifier) {
  size_t start = 0;
  for (;;) {
    size_t dot = identifier.find('.', start);
    std::string_view part =
        identifier.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part == "*") {
      w.WriteByte('*');
    } else {
      w.WriteByte('`');
      for (char c : part) {
        if (c == '`') w.WriteByte('`');
        w.WriteByte(c);
      }
      w.WriteByte('`');
    }
    if (dot == std::string_view::npos) break;
    w.WriteByte('.');
    start = dot + 1;
  }
}

namespace {

bool Indexed(const velmar::schema::Field& f) {
  return f.PrimaryKey || f.Unique || f.TagSettings.count("INDEX") != 0 ||
         f.TagSettings.count("UNIQUEINDEX") != 0;
}

}  // namespace

std::string Dialector::DataTypeOf(const velmar::schema::Field& f) {
  namespace schema = velmar::schema;
  const std::string& t = f.DataType;
  if (t == schema::Bool) return "boolean";
  if (t == schema::Int || t == schema::Uint) {
    std::string s;
    if (f.Size <= 8) {
      s = "tinyint";
    } else if (f.Size <= 16) {
      s = "smallint";
    } else if (f.Size <= 24) {
      s = "mediumint";
    } else if (f.Size <= 32) {
      s = "int";
    } else {
      s = "bigint";
    }
    // The order is fixed by MySQL's grammar: unsigned belongs to the type and must precede
    // AUTO_INCREMENT, as in "bigint unsigned AUTO_INCREMENT".
    if (t == schema::Uint) s += " unsigned";
    if (f.AutoIncrement) s += " AUTO_INCREMENT";
    return s;
  }
  if (t == schema::Float) {
    // A field with a precision becomes an exact decimal, so 10 and 2 give decimal(10,2). Otherwise
    // a size of 1 to 32 gives float, and an unset size the wider double.
    if (f.Precision > 0) {
      return "decimal(" + std::to_string(f.Precision) + "," + std::to_string(f.Scale) + ")";
    }
    return f.Size > 0 && f.Size <= 32 ? "float" : "double";
  }
  if (t == schema::String || t == schema::RawJSON) {
    int64_t size = f.Size;
    // The field's own size wins, then DefaultStringSize, then the bound for key columns. Raw JSON
    // takes neither fallback and without a size becomes longtext.
    if (size <= 0 && t == schema::String) size = int64_t(cfg_.DefaultStringSize);
    // A key column needs a bounded type; 191 characters of utf8mb4 fit
    // every index prefix limit.
    if (size <= 0 && t == schema::String && Indexed(f)) size = 191;
    if (size <= 0) return "longtext";
    // varchar cannot be declared with 65536 or more, so 65535 is the last varchar, 65536 gives
    // mediumtext and 16777216 longtext.
    if (size < 65536) return "varchar(" + std::to_string(size) + ")";
    if (size < (1 << 24)) return "mediumtext";
    return "longtext";
  }
  if (t == schema::Time) {
    // ApplyServerVersion sets this for MySQL servers before 5.6.4, which do not accept a precision
    // on datetime.
    if (cfg_.DisableDatetimePrecision) return "datetime";
    // Microseconds, as the driver writes them and PostgreSQL keeps them.
    int precision = f.Precision > 0 && f.Precision <= 6 ? f.Precision : 6;
    // MySQL allows at most 6 digits: a precision of 3 gives datetime(3), while 0 or 9 gives
    // datetime(6).
    return "datetime(" + std::to_string(precision) + ")";
  }
  if (t == schema::Bytes) {
    if (f.Size > 0 && f.Size < 65536) return "varbinary(" + std::to_string(f.Size) + ")";
    return "longblob";
  }
  // Any other data type is taken as SQL already, so a field declared as json gets a json column.
  return t;
}

velmar::clause::ExprPtr Dialector::DefaultValueOf(const velmar::schema::Field&) {
  return std::make_shared<velmar::clause::Expr>("DEFAULT");
}

const velmar::clause::SQLQuoting& Dialector::Quoting() const {
  // Static, because the caller receives a reference that has to outlive the call.
  static constexpr velmar::clause::SQLQuoting kQuoting{.quotes = "'\"`", .backslashEscapes = true};
  return kQuoting;
}

std::string Dialector::Explain(std::string_view sql, const velmar::clause::List& vars) {
  return velmar::logger::ExplainSQL(sql, nullptr, "'", ExplainValues(vars));
}

base::Error Dialector::Initialize(velmar::DB& db) {
  // A handle given in the settings wins and the DSN is then not read.
  if (!cfg_.Conn) {
    std::shared_ptr<sql::driver::Connector> connector;
    if (base::Error err = sql::mysql::NewConnector(cfg_.DSN, &connector)) return err;
    cfg_.Conn = sql::OpenDB(std::move(connector));
  }
  // The pool has to be in place before the version query, which runs through it.
  db.Config->ConnPool = std::make_shared<SQLDBPool>(cfg_.Conn);
  if (!cfg_.SkipInitializeWithVersion && !db.Config->DryRun) {
    if (base::Error err =
            db.Config->ConnPool->QueryRowContext(base::Background(), "SELECT VERSION()", {})
                .Scan(&version_)) {
      return err;
    }
    ApplyServerVersion(version_, &cfg_);
  }
  // The writer is registered under the ORM's clause name, so the create steps below list ON
  // CONFLICT although MySQL's own form is what gets written.
  db.Config->ClauseBuilders["ON CONFLICT"] = BuildOnDuplicateKey;
  velmar::steps::Config callbacks;
  callbacks.CreateClauses = {"INSERT", "VALUES", "ON CONFLICT"};
  callbacks.UpdateClauses = {"UPDATE", "SET", "WHERE", "ORDER BY", "LIMIT"};
  callbacks.DeleteClauses = {"DELETE", "FROM", "WHERE", "ORDER BY", "LIMIT"};
  velmar::steps::RegisterDefaultCallbacks(db, callbacks);
  return {};
}

std::shared_ptr<velmar::Migrator> Dialector::Migrator(velmar::DB& db) {
  velmar::migrator::Config config;
  // Asks for indexes to be part of CREATE TABLE instead of separate statements after it.
  config.CreateIndexAfterCreateTable = false;
  // shared_from_this needs db to be owned by a shared_ptr already; otherwise it throws.
  config.DB = db.shared_from_this();
  config.Dialector = db.Config->Dialector;
  return std::make_shared<mysql::Migrator>(std::move(config));
}

base::Error Dialector::Translate(const base::Error& err) {
  const auto* my = base::As<sql::mysql::MySQLError>(err);
  if (my != nullptr && my->Number == sql::mysql::kDuplicateEntry) {
    // Wraps both errors, so callers can test for the ORM's duplicated key and still reach the
    // server's own error. Other errors pass through unchanged.
    return base::Wrap(velmar::ErrDuplicatedKey.Message(), {velmar::ErrDuplicatedKey, err});
  }
  return err;
}

namespace {

base::Error RunOn(velmar::DB& tx, const std::string& sql) {
  const auto& stmt = tx.Statement;
  // Without a statement or pool there is no connection on which a savepoint could be set.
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

base::Error Dialector::RollbackTo(velmar::DB& tx, std::string_view name) {
  velmar::clause::StringWriter w;
  w.WriteString("ROLLBACK TO SAVEPOINT ");
  QuoteTo(w, name);
  return RunOn(tx, w.str());
}

// Null until Initialize has opened the handle, unless the settings brought one.
std::shared_ptr<sql::DB> Dialector::SQLDB() const { return cfg_.Conn; }

namespace {

// The leading major.minor.patch of text; missing parts are 0.
std::array<int, 3> VersionNumbers(std::string_view text) {
  std::array<int, 3> out{0, 0, 0};
  size_t part = 0;
  // Stops at the first character that is neither a digit nor one of the first two dots:
  // "8.0.36-log" gives 8, 0, 36, and an empty text gives three zeros.
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      out[part] = out[part] * 10 + (c - '0');
    } else if (c == '.' && part < 2) {
      ++part;
    } else {
      break;
    }
  }
  return out;
}

// The version numbers of a server's version text, and whether it is
// MariaDB.
std::array<int, 3> ServerVersionNumbers(const std::string& version, bool* maria) {
  std::string_view text(version);
  *maria = text.find("MariaDB") != std::string_view::npos;
  // Replication-era MariaDB servers put "5.5.5-" in front of their own
  // version.
  if (*maria && text.rfind("5.5.5-", 0) == 0) text.remove_prefix(6);
  // "5.5.5-10.1.4-MariaDB" is read as 10.1.4; with the prefix left on it would count as 5.5.5.
  return VersionNumbers(text);
}

}  // namespace

void ApplyServerVersion(const std::string& version, Config* cfg) {
  bool maria = false;
  const std::array<int, 3> v = ServerVersionNumbers(version, &maria);
  auto below = [&](int major, int minor, int patch) {
    // Arrays compare element by element as numbers, so 5.10.0 is above 5.7.1, which a text
    // comparison would get wrong.
    return v < std::array<int, 3>{major, minor, patch};
  };
  if (maria) {
    // RENAME INDEX and RENAME COLUMN came with MariaDB 10.5.2.
    if (below(10, 5, 2)) cfg->DontSupportRenameIndex = cfg->DontSupportRenameColumn = true;
    // The MySQL limits below must not be applied to MariaDB's numbering: 10.4.0 is above 8.0.3 and
    // still lacks RENAME COLUMN.
    return;
  }
  // MySQL: RENAME INDEX from 5.7.1, RENAME COLUMN from 8.0.3, fractional
  // seconds from 5.6.4.
  if (below(5, 7, 1)) cfg->DontSupportRenameIndex = true;
  // The checks are independent: 5.7.44 sets only this switch, while 5.5.0, or a text without a
  // leading number, sets all three.
  if (below(8, 0, 3)) cfg->DontSupportRenameColumn = true;
  if (below(5, 6, 4)) cfg->DisableDatetimePrecision = true;
}

bool TakesCreateIndexIfNotExists(const std::string& version) {
  bool maria = false;
  const std::array<int, 3> v = ServerVersionNumbers(version, &maria);
  // The MariaDB test is needed because the number alone would let a MySQL version above 10.1.4
  // through.
  return maria && v >= std::array<int, 3>{10, 1, 4};
}

}  // namespace norq::dialect::mysql
