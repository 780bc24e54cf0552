// DB and Config: the ORM handle the statement belongs to, with the
// configuration its statements read (dialect, naming strategy, schema
// cache, clause builders, switches, logger) and the error of its chain of
// calls (AddError).
//
// Opening a handle, its chainable and finishing calls, sessions and
// callbacks build on these fields.
//
// Thread-safety: a handle at clone level 1 or 2 may be shared by many
// threads, which only read its configuration; getInstance gives each chain
// its own instance, used by one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/error.h"
#include "base/time.h"
#include "velmar/clause/expression.h"
#include "velmar/conn_pool.h"
#include "velmar/dialector.h"
#include "velmar/logger/logger.h"
#include "velmar/schema/naming.h"
#include "velmar/schema/schema.h"

namespace norq::velmar {

class Statement;

struct Config {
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
  std::shared_ptr<schema::CacheStore> cacheStore;
};

class DB : public std::enable_shared_from_this<DB> {
 public:
  std::shared_ptr<velmar::Config> Config;
  base::Error Error;
  int64_t RowsAffected = 0;
  std::shared_ptr<velmar::Statement> Statement;
  int clone = 0;

  // Records err on the handle: the first stays, each later one is joined
  // to it as "%v; %w". Returns the handle's error.
  base::Error AddError(base::Error err);
  // The instance a chainable call works on (see clone).
  std::shared_ptr<DB> getInstance();
};

// A handle over config at clone level 1 with an empty root statement;
// fills the configuration's missing naming strategy, logger, clock and
// schema cache. Opening through a dialect builds on it.
std::shared_ptr<DB> NewHandle(std::shared_ptr<velmar::Config> config);

}  // namespace norq::velmar
