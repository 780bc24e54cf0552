// DB and Config: the ORM handle, opened by Open over a dialect, with the
// configuration its statements read (dialect, naming strategy, schema
// cache, clause builders, plug-ins, callback registry, switches, logger),
// the error of its chain of calls (AddError), and every call of the
// handle: sessions, settings, the chainable query calls, the finishing
// calls, transactions and dedicated connections.
//
// Destinations and values are clause::Values: a reflect::Dynamic over a
// described record (held directly, its copies share it, or through
// reflect::Ptr), a slice of records or of plain values, a map from text to
// Dynamic, or a scalar.
//
// Thread-safety: a handle at clone level 1 or 2 (the root of Open, a
// Session) may be shared by many threads; each chainable call on it makes
// an instance (clone level 0) that belongs to the one thread building that
// chain. The configuration is only read once the handle is shared.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "sql/tx_options.h"
#include "velmar/clause/expression.h"
#include "velmar/clause/query_clauses.h"
#include "velmar/conn_pool.h"
#include "velmar/dialector.h"
#include "velmar/logger/logger.h"
#include "velmar/schema/naming.h"
#include "velmar/schema/schema.h"
#include "velmar/utils/caller.h"

namespace norq::sql {
class DB;
class Rows;
class Row;
}  // namespace norq::sql

namespace norq::velmar {

class Association;
class DB;
class Migrator;
class Statement;
class callbacks;
struct Config;

// Something that configures Open.
class Option {
 public:
  virtual ~Option() = default;
  virtual base::Error Apply(Config& config) = 0;
  // Runs when Open returns; db is null when Open failed before the handle
  // was made.
  virtual base::Error AfterInitialize(DB* db) = 0;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual base::Error Initialize(DB& db) = 0;
  virtual std::string Name() const = 0;
};

struct Config : Option {
  bool SkipDefaultTransaction = false;
  std::shared_ptr<const schema::Namer> NamingStrategy;
  bool FullSaveAssociations = false;
  std::shared_ptr<logger::Interface> Logger;
  std::function<base::Time()> NowFunc;
  bool DryRun = false;
  bool PrepareStmt = false;
  bool DisableAutomaticPing = false;
  bool DisableForeignKeyConstraintWhenMigrating = false;
  bool DisableNestedTransaction = false;
  bool AllowGlobalUpdate = false;
  bool QueryFields = false;
  int CreateBatchSize = 0;
  bool AutoEmbedd = false;
  bool UseJSONTags = false;
  std::map<std::string, clause::ClauseBuilder> ClauseBuilders;
  std::shared_ptr<velmar::ConnPool> ConnPool;
  std::shared_ptr<velmar::Dialector> Dialector;
  std::shared_ptr<std::map<std::string, std::shared_ptr<Plugin>>> Plugins;
  std::shared_ptr<velmar::callbacks> callbacks;
  std::shared_ptr<schema::CacheStore> cacheStore;

  // Copies every field into config unless it is this very record.
  base::Error Apply(Config& config) override;
  // Initialises every plug-in of Plugins; nothing without a handle.
  base::Error AfterInitialize(DB* db) override;
};

// The options of DB::Session; each left false or empty keeps what the
// source handle has.
struct Session {
  bool DryRun = false;
  bool PrepareStmt = false;
  bool NewDB = false;
  bool SkipHooks = false;
  bool SkipDefaultTransaction = false;
  bool DisableNestedTransaction = false;
  bool AllowGlobalUpdate = false;
  bool FullSaveAssociations = false;
  bool QueryFields = false;
  const base::Context* Context = nullptr;
  std::shared_ptr<logger::Interface> Logger;
  std::function<base::Time()> NowFunc;
  int CreateBatchSize = 0;
};

using DBPtr = std::shared_ptr<DB>;
// The application's position, taken by every call that can log, so that
// log lines name the caller's line (utils::CallerScope).
using Caller = utils::Caller;
// A scope of Scopes, and the function of Transaction, Connection and
// FindInBatches.
using ScopeFunc = std::function<DBPtr(DBPtr)>;
using TxFunc = std::function<base::Error(DBPtr)>;
using BatchFunc = std::function<base::Error(DBPtr, int)>;

class DB : public std::enable_shared_from_this<DB>, public Option {
 public:
  std::shared_ptr<velmar::Config> Config;
  base::Error Error;
  int64_t RowsAffected = 0;
  std::shared_ptr<velmar::Statement> Statement;
  int clone = 0;

  base::Error Apply(velmar::Config& config) override;
  base::Error AfterInitialize(DB* db) override;

  // Records err on the handle: the first stays, each later one is joined
  // to it as "%v; %w". Returns the handle's error.
  base::Error AddError(base::Error err);
  // The instance a chainable call works on (see clone).
  DBPtr getInstance();

  // --- sessions and settings
  DBPtr Session(const velmar::Session& config);
  DBPtr WithContext(const base::Context& ctx);
  DBPtr Debug();
  DBPtr Set(const std::string& key, std::any value);
  bool Get(const std::string& key, std::any* out = nullptr) const;
  DBPtr InstanceSet(const std::string& key, std::any value);
  bool InstanceGet(const std::string& key, std::any* out = nullptr) const;
  velmar::callbacks& Callback();
  // The client-layer database handle behind the configured pool (Go's
  // DB()); ErrInvalidDB when the pool has none.
  base::Error SQLDB(std::shared_ptr<sql::DB>* out) const;
  base::Error Use(std::shared_ptr<Plugin> plugin);
  std::shared_ptr<velmar::Migrator> Migrator();
  base::Error AutoMigrate(const clause::List& models);

  // --- chainable calls
  DBPtr Model(clause::Value value);
  // The related records of the model's relation column (association.h).
  velmar::Association Association(const std::string& column);
  // Puts joinTable's record in place of the join model of the model's
  // many-to-many relation field (association.h).
  base::Error SetupJoinTable(clause::Value model, const std::string& field,
                             clause::Value joinTable);
  DBPtr Clauses(const std::vector<std::shared_ptr<const clause::Expression>>& conds);
  DBPtr Table(const std::string& name, clause::List args = {});
  DBPtr Distinct(clause::List args = {});
  DBPtr Select(clause::Value query, clause::List args = {});
  DBPtr Omit(std::vector<std::string> columns);
  DBPtr Where(clause::Value query, clause::List args = {});
  DBPtr Not(clause::Value query, clause::List args = {});
  DBPtr Or(clause::Value query, clause::List args = {});
  DBPtr Joins(const std::string& query, clause::List args = {});
  DBPtr Group(const std::string& name);
  DBPtr Having(clause::Value query, clause::List args = {});
  // A non-empty text is one raw ORDER BY column; other values add nothing.
  DBPtr Order(clause::Value value);
  DBPtr Order(clause::OrderByColumn column);
  DBPtr Limit(int limit);
  DBPtr Offset(int offset);
  DBPtr Scopes(std::vector<ScopeFunc> funcs);
  DBPtr Preload(const std::string& query, clause::List args = {});
  DBPtr Attrs(clause::List attrs);
  DBPtr Assign(clause::List attrs);
  DBPtr Unscoped();
  DBPtr Raw(const std::string& sql, clause::List values = {});

  // --- finishing calls
  DBPtr Create(clause::Value value, Caller loc = Caller::current());
  DBPtr CreateInBatches(clause::Value value, int batchSize, Caller loc = Caller::current());
  DBPtr Save(clause::Value value, Caller loc = Caller::current());
  DBPtr First(clause::Value dest, clause::List conds = {}, Caller loc = Caller::current());
  DBPtr Take(clause::Value dest, clause::List conds = {}, Caller loc = Caller::current());
  DBPtr Last(clause::Value dest, clause::List conds = {}, Caller loc = Caller::current());
  DBPtr Find(clause::Value dest, clause::List conds = {}, Caller loc = Caller::current());
  DBPtr FindInBatches(clause::Value dest, int batchSize, const BatchFunc& fc,
                      Caller loc = Caller::current());
  DBPtr FirstOrInit(clause::Value dest, clause::List conds = {}, Caller loc = Caller::current());
  DBPtr FirstOrCreate(clause::Value dest, clause::List conds = {}, Caller loc = Caller::current());
  DBPtr Update(const std::string& column, clause::Value value, Caller loc = Caller::current());
  DBPtr Updates(clause::Value values, Caller loc = Caller::current());
  DBPtr UpdateColumn(const std::string& column, clause::Value value,
                     Caller loc = Caller::current());
  DBPtr UpdateColumns(clause::Value values, Caller loc = Caller::current());
  DBPtr Delete(clause::Value value, clause::List conds = {}, Caller loc = Caller::current());
  DBPtr Count(int64_t* count, Caller loc = Caller::current());
  // The single-row result, or null (dry run).
  std::shared_ptr<sql::Row> Row(Caller loc = Caller::current());
  // The result set (null on error or in dry run) and the instance's error.
  base::Error Rows(std::shared_ptr<sql::Rows>* out, Caller loc = Caller::current());
  DBPtr Scan(clause::Value dest, Caller loc = Caller::current());
  DBPtr Pluck(const std::string& column, clause::Value dest, Caller loc = Caller::current());
  // Scans the current row of rows (already positioned) into dest.
  base::Error ScanRows(sql::Rows& rows, clause::Value dest, Caller loc = Caller::current());
  DBPtr Exec(const std::string& sql, clause::List values = {}, Caller loc = Caller::current());

  // --- transactions and dedicated connections
  DBPtr Begin(const std::vector<sql::TxOptions>& opts = {}, Caller loc = Caller::current());
  DBPtr Commit(Caller loc = Caller::current());
  DBPtr Rollback(Caller loc = Caller::current());
  DBPtr SavePoint(const std::string& name, Caller loc = Caller::current());
  DBPtr RollbackTo(const std::string& name, Caller loc = Caller::current());
  base::Error Transaction(const TxFunc& fc, const std::vector<sql::TxOptions>& opts = {},
                          Caller loc = Caller::current());
  base::Error Connection(const TxFunc& fc, Caller loc = Caller::current());
};

// Opens a handle over dialector (see the steps in db.cpp): applies the
// options (every Config first), initialises the dialect, which sets the
// pool and registers the default chains, and pings the pool. The handle is
// returned with the error also when initialisation or the ping failed; it
// is null when an option's or the dialect's Apply failed.
base::Error Open(std::shared_ptr<velmar::Dialector> dialector,
                 const std::vector<std::shared_ptr<Option>>& opts, DBPtr* out);

// A handle over config at clone level 1 with an empty root statement;
// fills the configuration's missing naming strategy, logger, clock, plug-in
// map and schema cache. Open builds on it.
DBPtr NewHandle(std::shared_ptr<velmar::Config> config);

}  // namespace norq::velmar
