// Sessions, settings, plug-ins and the handle's way to its client handle
// and migrator.
#include <cstdio>

#include "base/gofmt.h"
#include "velmar/callbacks.h"
#include "velmar/db.h"
#include "velmar/errors.h"
#include "velmar/migrator.h"
#include "velmar/prepare_stmt.h"
#include "velmar/statement.h"

namespace norq::velmar {

namespace {

// The statement's identity: its address in hexadecimal, as Go's %p.
std::string InstanceKey(const velmar::Statement& stmt, const std::string& key) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", static_cast<const void*>(&stmt));
  // The address is part of the key, so a clone, though it copies the settings, does not find its
  // origin's instance values: its own address differs.
  return buf + key;
}

}  // namespace

DBPtr DB::Session(const velmar::Session& config) {
  // The options below change this copy, so the handle the session came from keeps its own
  // settings.
  auto txConfig = std::make_shared<velmar::Config>(*Config);
  auto tx = std::make_shared<DB>();
  tx->Config = txConfig;
  tx->Statement = Statement;
  tx->Error = Error;
  tx->clone = 1;

  // These options only switch on: a false or zero leaves the inherited value in force.
  if (config.CreateBatchSize > 0) txConfig->CreateBatchSize = config.CreateBatchSize;
  if (config.SkipDefaultTransaction) txConfig->SkipDefaultTransaction = true;
  if (config.AllowGlobalUpdate) txConfig->AllowGlobalUpdate = true;
  if (config.FullSaveAssociations) txConfig->FullSaveAssociations = true;

  // Context, PrepareStmt and SkipHooks are written into the statement itself, which must be cloned
  // first, or the original handle would change with it.
  if (config.Context != nullptr || config.PrepareStmt || config.SkipHooks) {
    tx->Statement = Statement->clone();
    // A clone carries no handle, and quoting and building reach the dialect through this pointer.
    tx->Statement->DB = tx.get();
  }
  if (config.Context != nullptr) tx->Statement->Context = *config.Context;

  if (config.PrepareStmt) {
    auto stored =
        std::static_pointer_cast<PreparedStmtDB>(Config->cacheStore->LoadKey(kPreparedStmtKey));
    // Without a stored pool the option has no effect beyond the clone. Otherwise a new pool wraps
    // this handle's own ConnPool and is given the stored one's statements and mutex.
    if (stored) {
      auto pool =
          std::make_shared<PreparedStmtDB>(Config->ConnPool, stored->Stmts(), stored->Mux());
      txConfig->ConnPool = pool;
      tx->Statement->ConnPool = pool;
      txConfig->PrepareStmt = true;
    }
  }
  if (config.SkipHooks) tx->Statement->SkipHooks = true;
  if (config.DisableNestedTransaction) txConfig->DisableNestedTransaction = true;
  if (!config.NewDB) tx->clone = 2;
  if (config.DryRun) txConfig->DryRun = true;
  if (config.QueryFields) txConfig->QueryFields = true;
  if (config.Logger) txConfig->Logger = config.Logger;
  if (config.NowFunc) txConfig->NowFunc = config.NowFunc;
  return tx;
}

DBPtr DB::WithContext(const base::Context& ctx) {
  velmar::Session s;
  // Session copies the context into the new statement before it returns, so the address is needed
  // only during this call.
  s.Context = &ctx;
  return Session(s);
}

DBPtr DB::Debug() {
  velmar::Session s;
  s.Logger = Config->Logger->LogMode(logger::Info);
  return Session(s);
}

DBPtr DB::Set(const std::string& key, std::any value) {
  DBPtr tx = getInstance();
  tx->Statement->Settings.Store(key, std::move(value));
  return tx;
}

bool DB::Get(const std::string& key, std::any* out) const {
  return Statement->Settings.Load(key, out);
}

DBPtr DB::InstanceSet(const std::string& key, std::any value) {
  DBPtr tx = getInstance();
  // The key is made from the statement of the returned handle, so read the value back through that
  // handle.
  tx->Statement->Settings.Store(InstanceKey(*tx->Statement, key), std::move(value));
  return tx;
}

bool DB::InstanceGet(const std::string& key, std::any* out) const {
  return Statement->Settings.Load(InstanceKey(*Statement, key), out);
}

velmar::callbacks& DB::Callback() { return *Config->callbacks; }

base::Error DB::SQLDB(std::shared_ptr<sql::DB>* out) const {
  *out = nullptr;
  if (auto* c = dynamic_cast<GetDBConnector*>(Config->ConnPool.get())) return c->GetDBConn(out);
  return ErrInvalidDB;
}

base::Error DB::Use(std::shared_ptr<Plugin> plugin) {
  std::string name = plugin->Name();
  if (Config->Plugins->count(name) > 0) return ErrRegistered;
  // Initialized before it is registered, so a plug-in that fails is not listed and may be tried
  // again.
  if (base::Error err = plugin->Initialize(*this)) return err;
  (*Config->Plugins)[name] = std::move(plugin);
  return {};
}

std::shared_ptr<velmar::Migrator> DB::Migrator() {
  DBPtr tx = getInstance();
  tx = applyScopes(std::move(tx));
  // The migrator keeps the session alive (shared_from_this).
  return Config->Dialector->Migrator(*tx->Session(velmar::Session{}));
}

base::Error DB::AutoMigrate(const clause::List& models) {
  auto m = Migrator();
  // A dialect without a migrator gives null.
  if (!m) return ErrNotImplemented;
  return m->AutoMigrate(models);
}

}  // namespace norq::velmar
