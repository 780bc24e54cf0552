/*
 * Stores each client's user data as JSON under a prefixed client id and decides API ownership from
 * it. RegisterUser must run first, because IsOwnedAPIPtr reloads that record whenever it is given
 * an API and answers false without it.
 */
#include "ownership/handler.h"

#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "ownership/user_data.h"

namespace norq::ownership {

std::shared_ptr<Handler> OwnershipHandler;
Handler::Handler(std::shared_ptr<OwnershipStore> store) : store(std::move(store)) {}

base::Error Handler::RegisterUser(const std::string& client_id, const reflect::Dynamic& user_data) {
  std::string text;
  if (encoding::json::Marshal(user_data, &text)) return base::New(kEncodeUserDataError);
  store->SetKey(kOwnershipKeyPrefix + client_id, text, 0);
  return {};
}

bool Handler::IsOwnedAPIPtr(const std::string& client_id, const models::APIDefinition* api) {
  if (!api) return false;
  std::string text;
  // A failed lookup or decode denies access, even to an API without owners.
  if (store->GetKey(kOwnershipKeyPrefix + client_id, &text)) return false;
  UserData user;
  if (encoding::json::Unmarshal(text, &user)) return false;
  if (user.IsAdmin()) return true;
  if (api->UserOwners.empty() && api->UserGroupOwners.empty()) return true;
  for (const auto& owner : api->UserOwners) {
    // Owner ids are compared as hex text, the form the record must use.
    if (owner.Hex() == user.ID) return true;
  }
  for (const auto& owner : api->UserGroupOwners) {
    if (owner.Hex() == user.GroupID) return true;
  }
  return false;
}

}  // namespace norq::ownership
