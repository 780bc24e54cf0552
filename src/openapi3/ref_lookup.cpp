/*
 * Implements one JSON Pointer step for the reference wrappers. All of them share WrapperLookup,
 * which answers from the wrapper itself first and then hands the token to the held value.
 */
#include "openapi3/example.h"
#include "openapi3/json_lookup.h"
#include "openapi3/paths.h"
#include "openapi3/refs.h"
#include "openapi3/request_body.h"
#include "openapi3/response.h"
#include "openapi3/schema.h"
#include "openapi3/security_scheme.h"

namespace norq::openapi3 {

namespace {

template <class V>
base::Error WrapperLookup(const ValueRef<V>& w, const std::string& token, reflect::Dynamic* out) {
  // Answered for inline values too, with an empty string.
  if (token == "$ref") {
    *out = reflect::Dynamic::Of(w.Ref);
    return {};
  }
  if (auto it = w.Extensions.find(token); it != w.Extensions.end()) {
    *out = it->second;
    return {};
  }
  if (!w.Value) return internal::NilValueLookup(token);
  // Chosen at compile time: a value type with its own JSONLookup handles the token, and the others
  // are searched by their field keys through ShadowType.
  if constexpr (requires(const V& v, const std::string& t, reflect::Dynamic* o) {
                  v.JSONLookup(t, o);
                }) {
    return w.Value->JSONLookup(token, out);
  } else {
    return internal::FieldLookup(V::ShadowType(), w.Value.get(), token, out);
  }
}

}  // namespace

// Each definition needs the value type to be complete, hence the includes above.
#define NORQ_OPENAPI3_REF_LOOKUP(Name)                                                  \
  base::Error Name::JSONLookup(const std::string& token, reflect::Dynamic* out) const { \
    return WrapperLookup(*this, token, out);                                            \
  }

NORQ_OPENAPI3_REF_LOOKUP(CallbackRef)
NORQ_OPENAPI3_REF_LOOKUP(ExampleRef)
NORQ_OPENAPI3_REF_LOOKUP(HeaderRef)
NORQ_OPENAPI3_REF_LOOKUP(LinkRef)
NORQ_OPENAPI3_REF_LOOKUP(ParameterRef)
NORQ_OPENAPI3_REF_LOOKUP(RequestBodyRef)
NORQ_OPENAPI3_REF_LOOKUP(ResponseRef)
NORQ_OPENAPI3_REF_LOOKUP(SchemaRef)
NORQ_OPENAPI3_REF_LOOKUP(SecuritySchemeRef)

#undef NORQ_OPENAPI3_REF_LOOKUP

}  // namespace norq::openapi3
