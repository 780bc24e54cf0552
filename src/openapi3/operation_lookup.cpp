/*
 * Resolves one JSON Pointer step on an operation, passing requestBody apart from the other fields
 * because it may be a reference.
 */
#include "openapi3/json_lookup.h"
#include "openapi3/operation.h"
#include "openapi3/request_body.h"

namespace norq::openapi3 {

base::Error Operation::JSONLookup(const std::string& token, reflect::Dynamic* out) const {
  return internal::WrappedFieldLookup(ShadowType(), this, Extensions, "requestBody", RequestBody,
                                      token, out);
}

}  // namespace norq::openapi3
