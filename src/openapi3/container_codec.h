// The JSON and map forms of the map-like containers.
//
// Internal to the package: only its .cpp files include this header.
//
// Thread-safety: reentrant.
#pragma once

#include <string>

#include "openapi3/map_container.h"
#include "openapi3/object_codec.h"

namespace norq::openapi3::internal {

template <class E>
ObjectMap ContainerMap(const MapContainer<E>& c) {
  ObjectMap m;
  m.PutExtensions(c.Extensions);
  if (const auto* raw = c.Raw()) {
    for (const auto& [k, v] : *raw) m.Put(k, reflect::TypeOf<reflect::Ptr<E>>(), &v);
  }
  return m;
}

}  // namespace norq::openapi3::internal

// Defines the codec methods of a container type Type over entries E.
#define NORQ_OPENAPI3_CONTAINER_CODEC(Type)                                    \
  ::norq::base::Error Type::MarshalYAML(::norq::reflect::Dynamic* out) const { \
    *out = ::norq::openapi3::internal::ContainerMap(*this).Generic();          \
    return {};                                                                 \
  }                                                                            \
  ::norq::base::Error Type::MarshalJSON(std::string* out) const {              \
    return ::norq::openapi3::internal::ContainerMap(*this).WriteJSON(out);     \
  }                                                                            \
  ::norq::base::Error Type::UnmarshalJSON(std::string_view data) { return DecodeInto(data); }
