// The errors every secret store and its callers share.
//
// Missing keys and failing back-ends are reported with the two record kinds
// below so that callers can tell them apart with base::As; the sentinels are
// compared with base::Is. None of these messages carries a secret value:
// they name only store names and key paths.
//
// Thread-safety: all values are immutable and safe to share.
#pragma once

#include <string>

#include "base/error.h"

namespace norq::kv {

// "store not found": no store of the asked name exists.
extern const base::Error ErrStoreNotFound;
// "secret store is closed": a fetch on a SecretStore after its Close.
extern const base::Error ErrStoreClosed;
// "provider contract violation": a provider answered outside its contract.
extern const base::Error ErrContractViolation;

// `store "<name>": store not found`, wrapping ErrStoreNotFound.
base::Error NewStoreNotFoundError(const std::string& store_name);

// A key that the store does not hold. The providers fill only KeyPath.
class KeyNotFoundError final : public base::ErrorImpl {
 public:
  KeyNotFoundError(std::string store_name, std::string key_path)
      : StoreName(std::move(store_name)), KeyPath(std::move(key_path)) {}
  std::string Message() const override;

  std::string StoreName;
  std::string KeyPath;
};

// A KeyNotFoundError for key_path with no store name.
base::Error NewKeyNotFoundError(const std::string& key_path);

// The back-end could not be asked; Err is what its client reported.
class StoreUnavailableError final : public base::ErrorImpl {
 public:
  StoreUnavailableError(std::string key_path, base::Error err)
      : KeyPath(std::move(key_path)), Err(std::move(err)) {}
  std::string Message() const override;
  std::vector<base::Error> Causes() const override { return {Err}; }

  std::string KeyPath;
  base::Error Err;
};

base::Error NewStoreUnavailableError(const std::string& key_path, base::Error err);

}  // namespace norq::kv
