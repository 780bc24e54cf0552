/*
 * Turns an endpoint list into a flat map keyed by method and path, and back, and gives both list
 * types the compare and swap steps of a sort. The way back groups keys by path first, so endpoints
 * that shared a path return as one. Neither direction changes its source.
 */
#include "gateway/user/endpoints.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "base/strings.h"

namespace norq::gateway::user {

NORQ_RECORD_INSTANCE(EndpointMethod)
NORQ_RECORD_INSTANCE(Endpoint)

bool EndpointMethods::Less(size_t i, size_t j) const {
  return base::ToUpper((*this)[i].Name) < base::ToUpper((*this)[j].Name);
}

void EndpointMethods::Swap(size_t i, size_t j) { std::swap((*this)[i], (*this)[j]); }

bool EndpointMethods::Contains(std::string_view method) const {
  return std::any_of(begin(), end(),
                     [&](const EndpointMethod& m) { return base::EqualFold(m.Name, method); });
}

bool Endpoints::Less(size_t i, size_t j) const { return (*this)[i].Path < (*this)[j].Path; }

void Endpoints::Swap(size_t i, size_t j) { std::swap((*this)[i], (*this)[j]); }

EndpointsMap Endpoints::Map() const {
  EndpointsMap m;
  if (empty()) return m;
  // From here the result is non-nil, even if no endpoint has a method.
  m.MakeEmpty();
  for (const Endpoint& e : *this) {
    for (const EndpointMethod& method : e.Methods) {
      m[method.Name + ":" + e.Path] = method.Limit;
    }
  }
  return m;
}

user::Endpoints EndpointsMap::Endpoints() const {
  user::Endpoints out;
  if (empty()) return out;
  std::map<std::string, EndpointMethods> by_path;
  for (const auto& [key, limit] : *this) {
    size_t colon = key.find(':');
    // Exactly one colon is required: "GET:/a" passes, "GET:/b:c" is skipped, and ":/empty" passes
    // with an empty method name.
    if (colon == std::string::npos || key.find(':', colon + 1) != std::string::npos) continue;
    by_path[key.substr(colon + 1)].push_back(EndpointMethod{key.substr(0, colon), limit});
  }
  for (auto& [path, methods] : by_path) {
    // Uses the same order as EndpointMethods::Less; "get" and "GET" tie and both stay.
    std::sort(methods.begin(), methods.end(), [](const EndpointMethod& a, const EndpointMethod& b) {
      return base::ToUpper(a.Name) < base::ToUpper(b.Name);
    });
    out.push_back(Endpoint{path, std::move(methods)});
  }
  // std::map already walked the paths in byte order.
  return out;
}

}  // namespace norq::gateway::user
