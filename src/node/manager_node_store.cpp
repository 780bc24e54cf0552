/*
 * Adapts a storage manager to the NodeStore interface, passing each call straight through with its
 * arguments and result unchanged, so that code written against NodeStore needs no knowledge of the
 * manager.
 */
#include "internal/storage/temporal/storage_manager.h"
#include "node/node_store.h"

namespace norq::node {

namespace {

class ManagerNodeStore : public NodeStore {
 public:
  explicit ManagerNodeStore(std::shared_ptr<internal::storage::temporal::StorageManager> m)
      : m_(std::move(m)) {}

  void AddToUniqueSet(const std::string& set, const std::string& member, int64_t life) override {
    m_->AddToUniqueSet(set, member, life);
  }
  bool DeleteKey(const std::string& key) override { return m_->DeleteKey(key); }
  base::Error GetKey(const std::string& key, std::string* value) override {
    return m_->GetKey(key, value);
  }
  std::vector<std::string> GetUniquetSetMembers(const std::string& set) override {
    return m_->GetUniquetSetMembers(set);
  }
  void RemoveFromUniqueSet(const std::string& set, const std::string& member) override {
    m_->RemoveFromUniqueSet(set, member);
  }
  base::Error SetKey(const std::string& key, const std::string& value, int64_t life) override {
    return m_->SetKey(key, value, life);
  }

 private:
  // Shared ownership keeps the manager alive as long as this store. The methods use it without a
  // check, so it must not be null.
  std::shared_ptr<internal::storage::temporal::StorageManager> m_;
};

}  // namespace

// A caller that keeps its own pointer, as the registry tests do, reaches the same manager and
// data.
std::shared_ptr<NodeStore> NewManagerNodeStore(
    std::shared_ptr<internal::storage::temporal::StorageManager> manager) {
  return std::make_shared<ManagerNodeStore>(std::move(manager));
}

}  // namespace norq::node
