// The name-keyed maps of the document model: component collections and the
// other maps from a name to a wrapper or an object, each read through the
// string-map decoding (on failure the map becomes nil and the error is
// returned) and written as a JSON object with its keys in ascending order.
//
// Their descriptions are built in component_maps.cpp, where every element
// type is complete.
//
// Thread-safety: plain values.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "openapi3/refs.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"

namespace norq::openapi3 {

struct MediaType;

// JSONLookup of a name: the entry's object, or a Ref when the entry is a
// reference; a missing or null entry fails with the map's "no ... %q".
#define NORQ_OPENAPI3_NAME_MAP(Name, E)                                            \
  struct Name : reflect::Map<std::string, reflect::Ptr<E>> {                       \
    using reflect::Map<std::string, reflect::Ptr<E>>::Map;                         \
    base::Error UnmarshalJSON(std::string_view data);                              \
    base::Error JSONLookup(const std::string& token, reflect::Dynamic* out) const; \
  };                                                                               \
  const ::norq::reflect::TypeInfo& NorqDescribe(const Name*)

NORQ_OPENAPI3_NAME_MAP(Schemas, SchemaRef);
NORQ_OPENAPI3_NAME_MAP(ParametersMap, ParameterRef);
NORQ_OPENAPI3_NAME_MAP(Headers, HeaderRef);
NORQ_OPENAPI3_NAME_MAP(RequestBodies, RequestBodyRef);
NORQ_OPENAPI3_NAME_MAP(ResponseBodies, ResponseRef);
NORQ_OPENAPI3_NAME_MAP(SecuritySchemes, SecuritySchemeRef);
NORQ_OPENAPI3_NAME_MAP(Examples, ExampleRef);
NORQ_OPENAPI3_NAME_MAP(Links, LinkRef);
NORQ_OPENAPI3_NAME_MAP(Callbacks, CallbackRef);

// Media-type name to media type.
struct Content : reflect::Map<std::string, reflect::Ptr<MediaType>> {
  using reflect::Map<std::string, reflect::Ptr<MediaType>>::Map;
  base::Error UnmarshalJSON(std::string_view data);
  // The best match for a media-type name: the name itself, the name without
  // parameters, its "type/*" range, then "*/*" ("*/*" only for an empty
  // name; nothing for a name without "/"). No case folding.
  reflect::Ptr<MediaType> Get(std::string_view mime) const;
  // Each media type in name order.
  base::Error Validate(const base::Context& ctx, const ValidationOptionList& opts = {}) const;
};
const ::norq::reflect::TypeInfo& NorqDescribe(const Content*);

#undef NORQ_OPENAPI3_NAME_MAP

}  // namespace norq::openapi3
