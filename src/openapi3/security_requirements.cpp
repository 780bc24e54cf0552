/*
 * Builds security requirements through chained calls, decodes one requirement with the shared
 * string-map helper and validates a list in order.
 */
#include "openapi3/security_requirements.h"

#include "openapi3/string_map_decode.h"

namespace norq::openapi3 {

// Naming a scheme again replaces its scopes, because operator[] returns the existing entry;
// different schemes collect in the same requirement.
SecurityRequirement& SecurityRequirement::Authenticate(std::string scheme,
                                                       std::vector<std::string> scopes) {
  (*this)[std::move(scheme)] = reflect::Slice<std::string>(std::move(scopes));
  return *this;
}

base::Error SecurityRequirement::UnmarshalJSON(std::string_view data) {
  return internal::unmarshalStringMap<reflect::Slice<std::string>>(data, this);
}

SecurityRequirements& SecurityRequirements::With(SecurityRequirement r) {
  push_back(std::move(r));
  return *this;
}

}  // namespace norq::openapi3

namespace norq::openapi3 {

base::Error SecurityRequirement::Validate(const base::Context&, const ValidationOptionList&) const {
  return {};
}

base::Error SecurityRequirements::Validate(const base::Context& c,
                                           const ValidationOptionList& opts) const {
  // Folds opts into the context, since the entries are validated with ctx alone.
  base::Context ctx = WithValidationOptions(c, opts);
  for (const auto& r : *this) {
    if (auto err = r.Validate(ctx)) return err;
  }
  return {};
}

}  // namespace norq::openapi3
