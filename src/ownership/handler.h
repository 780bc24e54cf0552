// Handler: API ownership. At login it remembers which user a gateway
// connection logged in as; the organisation caches then ask it whether that
// connection may see an API (admins and unowned APIs: always; otherwise the
// user must be among the API's user owners or its group among the group
// owners).
//
// Thread-safety: every operation may run from any task at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"
#include "reflect/dynamic.h"
#include "storage/ownership_check.h"

namespace norq::ownership {

inline constexpr char kOwnershipKeyPrefix[] = "vorl-kesp-ownership.";
inline constexpr char kEncodeUserDataError[] = "error unmarshalling incoming userData";

// What the handler needs of Redis: the unprefixed storage manager.
class OwnershipStore {
 public:
  virtual ~OwnershipStore() = default;
  virtual base::Error GetKey(const std::string& key, std::string* value) = 0;
  virtual base::Error SetKey(const std::string& key, const std::string& value, int64_t life) = 0;
};

class Handler : public storage::APIOwnership {
 public:
  explicit Handler(std::shared_ptr<OwnershipStore> store);
  Handler(const Handler&) = delete;
  Handler& operator=(const Handler&) = delete;

  base::Error RegisterUser(const std::string& client_id, const reflect::Dynamic& user_data);
  bool IsOwnedAPIPtr(const std::string& client_id, const models::APIDefinition* api) override;

 private:
  const std::shared_ptr<OwnershipStore> store;
};

// The process-wide handler: null unless enable_ownership; start-up makes it
// and installs it in storage::OwnershipHandler for the caches as well.
extern std::shared_ptr<Handler> OwnershipHandler;

// The handler over the unprefixed storage manager (storage::Store).
std::shared_ptr<Handler> NewHandler();

}  // namespace norq::ownership
