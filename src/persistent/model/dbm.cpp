/*
 * Looks up a document key, giving null for both a missing key and a nil value.
 */
#include "persistent/model/dbm.h"

namespace norq::persistent::model {

const reflect::Dynamic* DBM::Get(const std::string& key) const {
  auto it = find(key);
  if (it == end() || it->second.IsNil()) return nullptr;
  return &it->second;
}

}  // namespace norq::persistent::model
