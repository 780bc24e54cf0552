/*
 * Gives each name-keyed map its JSON decoder and type description through one macro, and picks the
 * media type that best fits a content type name. Decoding passes the text to the shared string-map
 * helper with the element type filled in. The lookup by media type only reads the map and yields
 * null when nothing fits.
 */
#include "openapi3/component_maps.h"

#include "openapi3/example.h"
#include "openapi3/media_type.h"
#include "openapi3/parameter.h"
#include "openapi3/paths.h"
#include "openapi3/request_body.h"
#include "openapi3/response.h"
#include "openapi3/schema.h"
#include "openapi3/security_scheme.h"
#include "openapi3/string_map_decode.h"

namespace norq::openapi3 {

// The description is built on the first call only, and later calls return the same object.
#define NORQ_OPENAPI3_NAME_MAP_DECODE(Name, E)                                                \
  base::Error Name::UnmarshalJSON(std::string_view data) {                                    \
    return internal::unmarshalStringMapP<E>(data, this);                                      \
  }                                                                                           \
  const reflect::TypeInfo& NorqDescribe(const Name*) {                                        \
    static const reflect::TypeInfo* info = reflect::detail::NewInfo<Name>(#Name, "openapi3"); \
    return *info;                                                                             \
  }

NORQ_OPENAPI3_NAME_MAP_DECODE(Schemas, SchemaRef)
NORQ_OPENAPI3_NAME_MAP_DECODE(ParametersMap, ParameterRef)
NORQ_OPENAPI3_NAME_MAP_DECODE(Headers, HeaderRef)
NORQ_OPENAPI3_NAME_MAP_DECODE(RequestBodies, RequestBodyRef)
NORQ_OPENAPI3_NAME_MAP_DECODE(ResponseBodies, ResponseRef)
NORQ_OPENAPI3_NAME_MAP_DECODE(SecuritySchemes, SecuritySchemeRef)
NORQ_OPENAPI3_NAME_MAP_DECODE(Examples, ExampleRef)
NORQ_OPENAPI3_NAME_MAP_DECODE(Links, LinkRef)
NORQ_OPENAPI3_NAME_MAP_DECODE(Callbacks, CallbackRef)
NORQ_OPENAPI3_NAME_MAP_DECODE(Content, MediaType)

#undef NORQ_OPENAPI3_NAME_MAP_DECODE

}  // namespace norq::openapi3

namespace norq::openapi3 {

reflect::Ptr<MediaType> Content::Get(std::string_view mime) const {
  auto at = [this](std::string_view key) -> reflect::Ptr<MediaType> {
    auto it = find(key);
    return it == end() ? nullptr : it->second;
  };
  if (mime.empty()) return at("*/*");
  if (auto v = at(mime)) return v;
  // With no ';' in the name, find gives npos and cut is the whole name.
  std::string_view cut = mime.substr(0, mime.find(';'));
  if (auto v = at(cut)) return v;
  size_t slash = cut.find('/');
  if (slash == std::string_view::npos) return nullptr;
  if (auto v = at(std::string(cut.substr(0, slash)) + "/*")) return v;
  return at("*/*");
}

}  // namespace norq::openapi3
