/*
 * Looks up one name in a map-like container: paths, a callback or the responses. The three methods
 * share one template, which tries the entries first and falls back to the extensions, whose result
 * is returned as it is, error included.
 */
#include <type_traits>

#include "openapi3/json_lookup.h"
#include "openapi3/paths.h"
#include "openapi3/response.h"

namespace norq::openapi3 {

namespace {

// The entry under token when it is present, else the extension of that
// name.
template <class E>
base::Error ContainerEntryLookup(const MapContainer<E>& c, const std::string& token,
                                 reflect::Dynamic* out) {
  if (const auto* entries = c.Raw()) {
    auto it = entries->find(token);
    // A null entry counts as absent and falls through to the extensions.
    if (it != entries->end() && it->second) {
      // A reference wins over its resolved value. A PathItem carries its own Ref and is returned
      // itself, while the other entry types are wrappers whose Value is returned.
      if (!it->second->Ref.empty()) {
        *out = internal::RefRecord(it->second->Ref);
      } else if constexpr (std::is_same_v<E, PathItem>) {
        *out = reflect::Dynamic::Of(it->second);
      } else {
        *out = reflect::Dynamic::Of(it->second->Value);
      }
      return {};
    }
  }
  return internal::ExtensionLookup(c.Extensions, token, out);
}

}  // namespace

base::Error Paths::JSONLookup(const std::string& token, reflect::Dynamic* out) const {
  return ContainerEntryLookup(*this, token, out);
}

base::Error Callback::JSONLookup(const std::string& token, reflect::Dynamic* out) const {
  return ContainerEntryLookup(*this, token, out);
}

base::Error Responses::JSONLookup(const std::string& token, reflect::Dynamic* out) const {
  return ContainerEntryLookup(*this, token, out);
}

}  // namespace norq::openapi3
