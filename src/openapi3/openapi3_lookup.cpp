#include "openapi3/json_lookup.h"
#include "openapi3/openapi3.h"

namespace norq::openapi3 {

// Every fixed key of the root names its field, so the step goes by the
// keys of the root's description; the root has no origin.
base::Error T::JSONLookup(const std::string& token, reflect::Dynamic* out) const {
  if (internal::FieldByKey(ShadowType(), this, token, out)) return {};
  return internal::ExtensionLookup(Extensions, token, out);
}

}  // namespace norq::openapi3
