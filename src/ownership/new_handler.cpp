// Kept apart from the handler so that code using the handler over a store
// of its own does not link the process-wide storage managers.
#include "internal/storage/temporal/storage_manager.h"
#include "ownership/handler.h"
#include "storage/storage.h"

namespace norq::ownership {
namespace {

class ManagerStore : public OwnershipStore {
 public:
  explicit ManagerStore(std::shared_ptr<storage::StorageManager> m) : m_(std::move(m)) {}
  base::Error GetKey(const std::string& key, std::string* value) override {
    return m_->GetKey(key, value);
  }
  base::Error SetKey(const std::string& key, const std::string& value, int64_t life) override {
    return m_->SetKey(key, value, life);
  }

 private:
  std::shared_ptr<storage::StorageManager> m_;
};

}  // namespace

std::shared_ptr<Handler> NewHandler() {
  return std::make_shared<Handler>(std::make_shared<ManagerStore>(storage::Store));
}

}  // namespace norq::ownership
