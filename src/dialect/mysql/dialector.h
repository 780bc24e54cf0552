// The MySQL dialect of the ORM, tested on MariaDB: quoting (`` doubled),
// ? bind variables, column types, defaults, error translation (a duplicate
// entry is the ORM's duplicated key), savepoints, Explain and ON DUPLICATE
// KEY UPDATE in place of ON CONFLICT, over the SQL client layer's MySQL
// driver.
//
// Thread-safety: a Dialector is shared by every task using its handles; all
// its operations may run concurrently. Initialize runs once, from Open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "sql/db.h"
#include "velmar/dialector.h"

namespace norq::dialect::mysql {

inline constexpr std::string_view kName = "mysql";

struct Config {
  // A Go-style data source name ("user:pass@tcp(host:port)/db?parseTime=true");
  // used when Conn is null.
  std::string DSN;
  // An open client handle to run on instead of opening one.
  std::shared_ptr<sql::DB> Conn;
  // The type of a string column whose field gives no size: varchar of this
  // many characters; 0 keeps longtext (varchar(191) for a key column).
  uint64_t DefaultStringSize = 0;
  // Time columns as datetime, without fractional seconds.
  bool DisableDatetimePrecision = false;
  // The server lacks ALTER TABLE ... RENAME INDEX: an index is renamed by
  // dropping it and adding it under the new name in one statement.
  bool DontSupportRenameIndex = false;
  // The server lacks RENAME COLUMN: a column is renamed by CHANGE, which
  // restates its definition.
  bool DontSupportRenameColumn = false;
  // Initialize asks the server for its version and turns the three
  // switches above on where the server lacks the feature; with this set it
  // asks nothing (and opens no connection), and the switches stay as given.
  bool SkipInitializeWithVersion = false;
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
  // Opens the pool (a DSN that does not parse is the error), reads the
  // server's version unless told not to or in a dry run (a failed read is
  // the error) and registers the ON DUPLICATE KEY UPDATE writer.
  base::Error Initialize(velmar::DB& db) override;
  // The dialect's migrator over db, a session made for it.
  std::shared_ptr<velmar::Migrator> Migrator(velmar::DB& db) override;
  std::string Name() const override { return std::string(kName); }
  void QuoteTo(velmar::clause::Writer& w, std::string_view identifier) override;

  base::Error Translate(const base::Error& err) override;

  // '...', "..." and `...` with doubled quotes; inside '...' and "..." a
  // backslash escapes (the server's default mode).
  const velmar::clause::SQLQuoting& Quoting() const override;

  base::Error SavePoint(velmar::DB& tx, std::string_view name) override;
  base::Error RollbackTo(velmar::DB& tx, std::string_view name) override;

  std::shared_ptr<sql::DB> SQLDB() const;
  // The settings, with the switches the server's version turned on.
  const Config& Settings() const { return cfg_; }
  // What the server answered to SELECT VERSION(); empty when not asked.
  const std::string& ServerVersion() const { return version_; }

 private:
  Config cfg_;
  std::string version_;
};

// Turns on in cfg the switches for what a server of version (the text of
// SELECT VERSION(), MySQL's or MariaDB's) lacks; a switch already on stays.
void ApplyServerVersion(const std::string& version, Config* cfg);

// Whether a server of version (the text of SELECT VERSION()) takes CREATE
// INDEX ... IF NOT EXISTS: MariaDB from 10.1.4 does, MySQL (8 included)
// does not; an unknown version (empty, when the version was not asked
// for) counts as one that does not.
bool TakesCreateIndexIfNotExists(const std::string& version);

std::shared_ptr<Dialector> Open(std::string dsn);
std::shared_ptr<Dialector> New(Config cfg);

}  // namespace norq::dialect::mysql
