/*
 * Defines the data layer's process-wide objects and fills most of them at start-up. SetupStorage
 * builds the storage managers, which differ in key prefix, then the loader, the secret resolver of
 * the analytics writers and the organisation data cache. The clients cache stands apart and is
 * built on first use, while NodeHandler and OwnershipHandler are only defined here.
 */
#include "analytics/ulvos/ulvo_env.h"
#include "config/kv_logger.h"
#include "config/load_config.h"
#include "config/snapshot.h"
#include "encoding/json/encode.h"
#include "internal/storage/temporal/storage_manager.h"
#include "kv/registry/new_from_config.h"
#include "kv/registry/registry.h"
#include "kv/resolver/resolver.h"
#include "storage/db_loader.h"
#include "storage/org_data_cache.h"
#include "storage/package_log.h"
#include "storage/storage.h"

namespace norq::storage {

// Bound during static initialisation, whose order across files is not fixed, so other files'
// static initialisers cannot rely on it.
logger::Logger& package_log = logger::GetLogger();

std::shared_ptr<StorageManager> Store;
std::shared_ptr<StorageManager> SessionStorage;
std::shared_ptr<StorageManager> BackedCacheManager;
std::shared_ptr<StorageManager> RawKeyStore;
std::shared_ptr<StorageManager> AnalyticsStore;
std::shared_ptr<DataLoader> Db;
std::shared_ptr<node::Handler> NodeHandler;
std::shared_ptr<APIOwnership> OwnershipHandler;

namespace {

constexpr base::Duration kClientsCacheLife = 180 * base::kSecond;
constexpr base::Duration kClientsCacheSweep = 60 * base::kSecond;

// The configuration loader closes its secret stores once the configuration
// is resolved, but the analytics writers resolve references of their own
// settings later, while they initialise: they get a registry of their own,
// open for the life of the process.
void InstallWritersResolver(const config::KespConfig& cfg) {
  // Without configured stores no registry is built and no resolver is installed.
  if (cfg.KV.Stores.empty()) return;
  std::string raw;
  // The registry takes the configuration as JSON text. A failure here or below is logged and
  // start-up carries on without the resolver.
  if (base::Error err = encoding::json::Marshal(cfg, &raw)) {
    package_log.WithError(err).Error("Could not encode the configuration for the KV registry");
    return;
  }
  std::shared_ptr<kv::registry::Registry> registry;
  const base::Context ctx = base::Background();
  if (base::Error err = kv::registry::NewFromConfig(
          ctx, raw, &registry,
          {kv::registry::WithFactories(config::enterpriseKVFactories()),
           kv::registry::WithInitLogger(std::make_shared<config::kvLogger>(package_log))})) {
    package_log.WithError(err).Error(
        "Could not initialise the KV registry of the analytics writers");
    return;
  }
  analytics::ulvos::SetKVResolver(kv::resolver::NewResolver(registry));
}

}  // namespace

base::TTLCache<std::any>& ClientsCache() {
  // A function-local static is constructed once, on the first call, even when several threads make
  // that call together.
  static base::TTLCache<std::any> cache(kClientsCacheLife, kClientsCacheSweep);
  return cache;
}

void SetupStorage() {
  using internal::storage::temporal::NewStorageManager;
  Store = NewStorageManager("", false);
  SessionStorage = NewStorageManager(kSessionPrefix, false);
  BackedCacheManager = NewStorageManager(kBackedCachePrefix, false);
  RawKeyStore = NewStorageManager(kRawKeyPrefix, false);
  AnalyticsStore = NewStorageManager(kAnalyticsPrefix, true);

  Db = std::make_shared<DBLoader>();

  const config::KespConfig cfg = config::GetConfig();
  InstallWritersResolver(cfg);
  InitializeCache();
}

}  // namespace norq::storage
