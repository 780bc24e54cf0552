// The data layer's process-wide objects: the Redis storage managers of
// each namespace, the master-store loader Db, the node registry, the
// ownership check, and ClientsCache (organisation records by org id), and
// SetupStorage, which builds them once at start-up.
//
// The node registry, the session handler and the ownership handler belong
// to their own packages, which build on these managers: start-up makes
// them right after SetupStorage, installs the node registry in
// NodeHandler and, with enable_ownership, the ownership handler in
// OwnershipHandler for the organisation caches.
//
// Thread-safety: SetupStorage runs once on the start-up task before any
// task that reads these objects starts, and is their only writer (tests
// excepted); afterwards they are read from any task. The objects
// themselves are safe for concurrent use.
#pragma once

#include <any>
#include <memory>

#include "base/ttl_cache.h"
#include "storage/data_loader.h"
#include "storage/ownership_check.h"

namespace norq::internal::storage::temporal {
class StorageManager;
}
namespace norq::node {
class Handler;
}

namespace norq::storage {

using StorageManager = internal::storage::temporal::StorageManager;

inline constexpr char kSessionPrefix[] = "vorl-admin-api-";
inline constexpr char kBackedCachePrefix[] = "vorl-kesp-cachev5-";
inline constexpr char kRawKeyPrefix[] = "vorl-kesp-sessions.";
inline constexpr char kAnalyticsPrefix[] = "analytics-";

// Unprefixed: gateway keys and sessions, node registry, ownership data.
extern std::shared_ptr<StorageManager> Store;
extern std::shared_ptr<StorageManager> SessionStorage;
extern std::shared_ptr<StorageManager> BackedCacheManager;
extern std::shared_ptr<StorageManager> RawKeyStore;
extern std::shared_ptr<StorageManager> AnalyticsStore;
extern std::shared_ptr<DataLoader> Db;
// Installed by start-up (see above).
extern std::shared_ptr<node::Handler> NodeHandler;
// Null unless enable_ownership (installed by start-up, see above).
extern std::shared_ptr<APIOwnership> OwnershipHandler;

// Organisation records (shared_ptr<const models::OrgData>) by org id, 180 s
// each, swept every 60 s; other packages may keep entries of their own
// kinds under keys that are no org id.
base::TTLCache<std::any>& ClientsCache();

// Builds the objects above but NodeHandler and OwnershipHandler
// (ClientsCache exists from the first use), the per-organisation data
// cache, and the secret resolver of the analytics writers' settings.
void SetupStorage();

}  // namespace norq::storage
