/*
 * Builds ORM handles and gives each call chain an instance to work on. Open merges the options
 * into one Config, makes the root with NewHandle, lets the dialect initialise it, settles the root
 * statement's pool and then pings. Instances from getInstance share the source's Config and carry
 * its error along. The order in Open matters: the callback registry must exist before the dialect
 * runs, and the pool is wrapped after it.
 */
#include "velmar/db.h"

#include <algorithm>

#include "base/gofmt.h"
#include "velmar/callbacks.h"
#include "velmar/prepare_stmt.h"
#include "velmar/statement.h"
#include "velmar/utils/utils.h"

namespace norq::velmar {

// Overwrites the target whole: a field left at its default here also replaces a value set there
// earlier. Pointer fields stay shared with the source.
base::Error Config::Apply(Config& config) {
  if (&config != this) config = *this;
  return {};
}

// Takes the plug-ins in the order of their map keys and stops at the first failure, leaving the
// later ones uninitialised.
base::Error Config::AfterInitialize(DB* db) {
  if (db == nullptr || !Plugins) return {};
  for (auto& [name, plugin] : *Plugins) {
    if (base::Error err = plugin->Initialize(*db)) return err;
  }
  return {};
}

base::Error DB::Apply(velmar::Config& config) { return Config->Apply(config); }

base::Error DB::AfterInitialize(DB* db) { return Config->AfterInitialize(db); }

// An err that is empty after translation leaves a recorded error as it is. With "a" recorded,
// adding b gives "a; b": a survives as text, while %w wraps b, so base::Is finds b.
base::Error DB::AddError(base::Error err) {
  if (Config && Config->Dialector) {
    if (auto* t = dynamic_cast<ErrorTranslator*>(Config->Dialector.get())) err = t->Translate(err);
  }
  if (!Error) {
    Error = err;
  } else if (err) {
    Error = base::Errorf("%v; %w", Error, err);
  }
  return Error;
}

// Level 0 continues the same chain, level 1 starts a new statement that takes over just the pool
// and context, and a higher level copies the source statement.
DBPtr DB::getInstance() {
  if (clone <= 0) return shared_from_this();
  auto tx = std::make_shared<DB>();
  tx->Config = Config;
  tx->Error = Error;
  if (clone == 1) {
    tx->Statement = std::make_shared<velmar::Statement>();
    tx->Statement->ConnPool = Statement->ConnPool;
    tx->Statement->Context = Statement->Context;
    tx->Statement->Vars.reserve(8);
  } else {
    tx->Statement = Statement->clone();
  }
  // A copied statement must point at its new handle; the pointer is a plain one and does not keep
  // the handle alive.
  tx->Statement->DB = tx.get();
  return tx;
}

DBPtr NewHandle(std::shared_ptr<velmar::Config> config) {
  if (!config->NamingStrategy) config->NamingStrategy = std::make_shared<schema::NamingStrategy>();
  if (!config->Logger) config->Logger = logger::Default();
  if (!config->NowFunc) config->NowFunc = [] { return base::Time::Now(); };
  if (!config->Plugins)
    config->Plugins = std::make_shared<std::map<std::string, std::shared_ptr<Plugin>>>();
  if (!config->cacheStore) config->cacheStore = std::make_shared<schema::CacheStore>();
  auto db = std::make_shared<DB>();
  db->Config = std::move(config);
  db->clone = 1;
  db->Statement = std::make_shared<velmar::Statement>();
  db->Statement->DB = db.get();
  db->Statement->ConnPool = db->Config->ConnPool;
  db->Statement->Context = base::Background();
  return db;
}

base::Error Open(std::shared_ptr<velmar::Dialector> dialector,
                 const std::vector<std::shared_ptr<Option>>& opts, DBPtr* out) {
  utils::CallerScope caller;
  *out = nullptr;
  auto config = std::make_shared<velmar::Config>();

  // Every Config comes first; otherwise the given order stays.
  std::vector<std::shared_ptr<Option>> ordered(opts.begin(), opts.end());
  // Config::Apply overwrites the whole record, so a Config applied after another option would wipe
  // out that option's changes.
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
    return dynamic_cast<velmar::Config*>(a.get()) != nullptr &&
           dynamic_cast<velmar::Config*>(b.get()) == nullptr;
  });

  std::vector<Option*> filed;
  base::Error err;
  DBPtr db;
  // The filed AfterInitialize calls run on every way out, the last filed
  // first; an error of one of them replaces the returned one.
  auto finish = [&]() {
    for (auto it = filed.rbegin(); it != filed.rend(); ++it) {
      if (base::Error e = (*it)->AfterInitialize(db.get())) err = e;
    }
    *out = db;
    return err;
  };

  for (const auto& opt : ordered) {
    if (!opt) continue;
    if ((err = opt->Apply(*config))) return finish();
    // Filed once Apply has succeeded, so an option whose Apply failed gets no AfterInitialize
    // call.
    filed.push_back(opt.get());
  }
  if (auto* applier = dynamic_cast<DialectorApplier*>(dialector.get())) {
    if ((err = applier->Apply(*config))) return finish();
  }
  if (dialector) config->Dialector = dialector;

  db = NewHandle(config);
  config->callbacks = std::make_shared<velmar::callbacks>(db.get());

  if (config->Dialector) {
    err = config->Dialector->Initialize(*db);
    // A chain whose ordering conflicts would run nothing and report
    // success on every call; the handle is not fit for use.
    if (!err) err = config->callbacks->Err();
  }

  // Built after Initialize, since the dialect sets the pool there. The wrapper is cached even with
  // PrepareStmt off.
  auto pool = std::make_shared<PreparedStmtDB>(config->ConnPool);
  config->cacheStore->StoreKey(kPreparedStmtKey, pool);
  if (config->PrepareStmt) config->ConnPool = pool;

  // NewHandle gave the root statement the pool as it was before the dialect and the wrapping above
  // changed it.
  db->Statement->ConnPool = config->ConnPool;

  if (!err && !config->DisableAutomaticPing) {
    if (auto* pinger = dynamic_cast<Pinger*>(config->ConnPool.get())) {
      err = pinger->Ping(db->Statement->Context);
    }
  }
  if (err) {
    config->Logger->Error(base::Background(),
                          base::Sprintf("failed to initialize database, got error %v", err));
  }
  return finish();
}

}  // namespace norq::velmar
