#include "initializer/connect_storage.h"

#include <thread>

#include "base/context.h"
#include "base/version.h"
#include "config/snapshot.h"
#include "dispatcher/setup_dispatcher.h"
#include "initializer/log.h"
#include "initializer/run_kesp.h"
#include "internal/storage/temporal/storage_manager.h"
#include "node/handler.h"
#include "ownership/handler.h"
#include "session/handler.h"
#include "session/invalid_key_cache.h"
#include "storage/fanout/listeners.h"
#include "storage/storage.h"
#include "worker/sync_worker.h"

namespace norq::initializer {

void setupDataLayer() {
  storage::SetupStorage();
  storage::NodeHandler = node::NewHandler(node::NewManagerNodeStore(storage::Store), storage::Db);
  session::UserSessions = std::make_shared<session::Handler>(
      storage::SessionStorage, std::make_shared<session::InvalidKeyCache>());
  if (config::GetConfig().EnableOwnership) {
    ownership::OwnershipHandler = ownership::NewHandler();
    storage::OwnershipHandler = ownership::OwnershipHandler;
  }
}

void connectStorage() {
  // GCC 12 at -O2 warns falsely (-Warray-bounds) on + of a string made
  // from a constant; append builds the same string unwarned.
  log.Info(std::string(kStartingMessage).append(base::kVersion));
  log.Info(kConnectingStore);
  storage::Store->Connect();
  storage::AnalyticsStore->Connect();
  log.Info(kConnectingSessionStore);
  session::UserSessions->Connect();
  storage::RawKeyStore->Connect();
  storage::BackedCacheManager->Connect();
  log.Info(kSettingUpDispatcher);
  dispatcher::SetupDispatcher();
  log.Info(kConnectingToStorage);
  storage::Db->Connect();
  // The listeners and the sync worker live as long as the process: their
  // context is never cancelled.
  log.Info(kStartingPubSub);
  std::thread(storage::fanout::StartPubSubLoop, base::Background()).detach();
  log.Info(kStartingKeyspaceWatcher);
  std::thread(storage::fanout::StartKeyspaceProcessor, base::Background()).detach();
  if (config::GetConfig().SyncWorker.Enabled) {
    dispatcher::Synchronizer = worker::NewWorker(storage::Store, base::Background());
  }
}

}  // namespace norq::initializer
