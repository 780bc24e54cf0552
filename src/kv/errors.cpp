/*
 * Builds the shared store errors: fixed sentinels, and records whose text is put together from
 * their fields when Message is called.
 */
#include "kv/errors.h"

#include "base/gofmt.h"

namespace norq::kv {

const base::Error ErrStoreNotFound = base::New("store not found");
const base::Error ErrStoreClosed = base::New("secret store is closed");
const base::Error ErrContractViolation = base::New("provider contract violation");

base::Error NewStoreNotFoundError(const std::string& store_name) {
  // %w keeps the sentinel in the chain, so base::Is still finds it behind the store name.
  return base::Errorf("store %q: %w", store_name, ErrStoreNotFound);
}

std::string KeyNotFoundError::Message() const {
  // An empty StoreName, as NewKeyNotFoundError leaves it, selects the shorter text without a
  // store.
  if (!StoreName.empty()) {
    return base::Sprintf("key %q not found in store %q", KeyPath, StoreName);
  }
  return base::Sprintf("key %q not found", KeyPath);
}

base::Error NewKeyNotFoundError(const std::string& key_path) {
  return base::Error::From<KeyNotFoundError>("", key_path);
}

std::string StoreUnavailableError::Message() const {
  return base::Sprintf("store unavailable when fetching key %q: %v", KeyPath, Err);
}

base::Error NewStoreUnavailableError(const std::string& key_path, base::Error err) {
  return base::Error::From<StoreUnavailableError>(key_path, std::move(err));
}

}  // namespace norq::kv
