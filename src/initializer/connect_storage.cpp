#include "initializer/connect_storage.h"

#include "base/version.h"
#include "config/snapshot.h"
#include "dispatcher/setup_dispatcher.h"
#include "initializer/run_kesp.h"
#include "internal/storage/temporal/storage_manager.h"
#include "logger/logger.h"
#include "ownership/handler.h"
#include "session/handler.h"
#include "session/invalid_key_cache.h"
#include "storage/storage.h"

namespace norq::initializer {
namespace {

logger::Logger& log = logger::GetLogger();

}  // namespace

void setupDataLayer() {
  storage::SetupStorage();
  session::UserSessions = std::make_shared<session::Handler>(
      storage::SessionStorage, std::make_shared<session::InvalidKeyCache>());
  if (config::GetConfig().EnableOwnership) {
    ownership::OwnershipHandler = ownership::NewHandler();
    storage::OwnershipHandler = ownership::OwnershipHandler;
  }
}

void connectStorage() {
  log.Info(std::string(kStartingMessage) + base::kVersion);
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
}

}  // namespace norq::initializer
