#include "velmar/db.h"

#include "base/gofmt.h"
#include "velmar/statement.h"

namespace norq::velmar {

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

std::shared_ptr<DB> DB::getInstance() {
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
  tx->Statement->DB = tx.get();
  return tx;
}

std::shared_ptr<DB> NewHandle(std::shared_ptr<velmar::Config> config) {
  if (!config->NamingStrategy) config->NamingStrategy = std::make_shared<schema::NamingStrategy>();
  if (!config->Logger) config->Logger = logger::Default();
  if (!config->NowFunc) config->NowFunc = [] { return base::Time::Now(); };
  if (!config->cacheStore) config->cacheStore = std::make_shared<schema::CacheStore>();
  auto db = std::make_shared<DB>();
  db->Config = std::move(config);
  db->clone = 1;
  db->Statement = std::make_shared<velmar::Statement>();
  db->Statement->DB = db.get();
  db->Statement->ConnPool = db->Config->ConnPool;
  return db;
}

}  // namespace norq::velmar
