// NodeStore and SystemStatsStore: what the node registry needs of Redis
// (the node records and their index set) and of the master store (the
// daily statistics), the NodeStore over a storage manager, and ErrNotFound,
// the statistics' answer for an entity without a record.
//
// Thread-safety: implementations are safe for concurrent use; the adapter
// is as safe as the manager it wraps.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "models/system_stats.h"

namespace norq::internal::storage::temporal {
class StorageManager;
}

namespace norq::node {

// "not found", the master store's text for a missing record.
extern const base::Error ErrNotFound;

// A life of 0 or less means no expiry.
class NodeStore {
 public:
  virtual ~NodeStore() = default;
  virtual void AddToUniqueSet(const std::string& set, const std::string& member, int64_t life) = 0;
  virtual bool DeleteKey(const std::string& key) = 0;
  virtual base::Error GetKey(const std::string& key, std::string* value) = 0;
  virtual std::vector<std::string> GetUniquetSetMembers(const std::string& set) = 0;
  virtual void RemoveFromUniqueSet(const std::string& set, const std::string& member) = 0;
  virtual base::Error SetKey(const std::string& key, const std::string& value, int64_t life) = 0;
};

class SystemStatsStore {
 public:
  virtual ~SystemStatsStore() = default;
  // The newest record of entity, or an error matching ErrNotFound.
  virtual base::Error GetSystemStats(const base::Context& ctx,
                                     const models::SystemStatsEntity& entity,
                                     std::shared_ptr<models::SystemStats>* out) = 0;
  // Inserts a record with an empty Id (which then keeps its new one),
  // updates any other by Id; stamps LastUpdated.
  virtual base::Error UpsertSystemStats(const base::Context& ctx, models::SystemStats* stats) = 0;
};

// The NodeStore of a storage manager, which must stay live with it.
std::shared_ptr<NodeStore> NewManagerNodeStore(
    std::shared_ptr<internal::storage::temporal::StorageManager> manager);

}  // namespace norq::node
