/*
 * Resolves one name in a component map to a value, for each of the nine maps. The macro-made
 * methods differ only in the error text they hand to one shared template, which finds the entry
 * and turns it into its object or its reference.
 */
#include "base/gofmt.h"
#include "openapi3/component_maps.h"
#include "openapi3/example.h"
#include "openapi3/json_lookup.h"
#include "openapi3/parameter.h"
#include "openapi3/paths.h"
#include "openapi3/request_body.h"
#include "openapi3/response.h"
#include "openapi3/schema.h"
#include "openapi3/security_scheme.h"

namespace norq::openapi3 {

namespace {

// The argument missing is a format string whose %q takes the token, so "no schema %q" with the
// token Pet reads: no schema "Pet".
template <class M>
base::Error ComponentEntryLookup(const M& m, const std::string& token, std::string_view missing,
                                 reflect::Dynamic* out) {
  auto it = m.find(token);
  // The null test has to come before the dereference below, and out is left untouched on failure.
  if (it == m.end() || !it->second) return base::Errorf(missing, token);
  *out = internal::RefOrValue(*it->second);
  return {};
}

}  // namespace

#define NORQ_OPENAPI3_NAME_MAP_LOOKUP(Name, missing)                                    \
  base::Error Name::JSONLookup(const std::string& token, reflect::Dynamic* out) const { \
    return ComponentEntryLookup(*this, token, missing, out);                            \
  }

NORQ_OPENAPI3_NAME_MAP_LOOKUP(Schemas, "no schema %q")
NORQ_OPENAPI3_NAME_MAP_LOOKUP(ParametersMap, "no parameter %q")
NORQ_OPENAPI3_NAME_MAP_LOOKUP(Headers, "no header %q")
NORQ_OPENAPI3_NAME_MAP_LOOKUP(RequestBodies, "no request body %q")
NORQ_OPENAPI3_NAME_MAP_LOOKUP(ResponseBodies, "no response body %q")
NORQ_OPENAPI3_NAME_MAP_LOOKUP(SecuritySchemes, "no security scheme body %q")
NORQ_OPENAPI3_NAME_MAP_LOOKUP(Examples, "no example body %q")
NORQ_OPENAPI3_NAME_MAP_LOOKUP(Links, "no link body %q")
NORQ_OPENAPI3_NAME_MAP_LOOKUP(Callbacks, "no callback body %q")

#undef NORQ_OPENAPI3_NAME_MAP_LOOKUP

}  // namespace norq::openapi3
