/*
 * Resolves one lookup step on a media type through the shared helper, with "schema" as its wrapped
 * field.
 */
#include "openapi3/json_lookup.h"
#include "openapi3/media_type.h"
#include "openapi3/schema.h"

namespace norq::openapi3 {

base::Error MediaType::JSONLookup(const std::string& token, reflect::Dynamic* out) const {
  return internal::WrappedFieldLookup(ShadowType(), this, Extensions, "schema", Schema, token, out);
}

}  // namespace norq::openapi3
