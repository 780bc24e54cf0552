/*
 * Looks up replacement keys, falling back to the name given.
 */
#include "gateway/log/field_map.h"

namespace norq::gateway::log {

std::string_view FieldMap::Resolve(std::string_view field) const {
  if (const auto it = keys_.find(field); it != keys_.end()) return it->second;
  // This view borrows the caller's text, not the map's.
  return field;
}

FieldMap NewFieldMap(const std::map<std::string, std::string, std::less<>>& keys) {
  return FieldMap(keys);
}

}  // namespace norq::gateway::log
