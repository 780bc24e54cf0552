/*
 * Resolves one JSON Pointer step on a parameter or on a parameter list.
 */
#include "base/gofmt.h"
#include "base/strconv.h"
#include "openapi3/json_lookup.h"
#include "openapi3/parameter.h"
#include "openapi3/schema.h"

namespace norq::openapi3 {

base::Error Parameter::JSONLookup(const std::string& token, reflect::Dynamic* out) const {
  return internal::WrappedFieldLookup(ShadowType(), this, Extensions, "schema", Schema, token, out);
}

base::Error Parameters::JSONLookup(const std::string& token, reflect::Dynamic* out) const {
  int64_t index = 0;
  if (auto err = base::Atoi(token, &index)) return err;
  // The negative test comes first, so the cast to unsigned sees values from 0 up. With 2 entries,
  // 0 and 1 pass and 2 is out of bounds.
  if (index < 0 || uint64_t(index) >= size()) {
    return base::Errorf("index %d out of bounds of array of length %d", index, size());
  }
  const reflect::Ptr<ParameterRef>& ref = (*this)[size_t(index)];
  // A null entry (a JSON null in the list) has no parameter to give.
  *out = ref ? internal::RefOrValue(*ref) : reflect::Dynamic::Of(reflect::Ptr<Parameter>());
  return {};
}

}  // namespace norq::openapi3
