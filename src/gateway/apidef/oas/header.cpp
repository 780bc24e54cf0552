/*
 * Converts header pairs between an ordered list and a name-to-value map. The map holds one value
 * per name, so repeated names do not survive a trip through it.
 */
#include "gateway/apidef/oas/header.h"

#include <utility>

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(Header)

reflect::Map<std::string, std::string> Headers::Map() const {
  auto m = reflect::Map<std::string, std::string>::Empty();
  for (const Header& h : *this) m[h.Name] = h.Value;
  return m;
}

void Headers::Add(std::string name, std::string value) {
  push_back(Header{std::move(name), std::move(value)});
}

Headers NewHeaders(const reflect::Map<std::string, std::string>& m) {
  Headers out;
  // Without this, a map with no entries would give a nil list.
  out.MakeEmpty();
  // The map iterates its keys in ascending byte order.
  for (const auto& [name, value] : m) out.Add(name, value);
  return out;
}

}  // namespace norq::gateway::apidef::oas
