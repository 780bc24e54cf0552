/*
 * Reads a map of texts through the shared string-map decoding, and takes the origin entry out of
 * generic maps for it.
 */
#include "openapi3/string_map.h"

#include "openapi3/string_map_decode.h"

namespace norq::openapi3 {

namespace internal {

base::Error popOrigin(Extensions& m, std::string_view key, reflect::Ptr<Origin>* origin) {
  if (!IncludeOrigin) return {};
  reflect::Dynamic v;
  if (auto it = m.find(key); it != m.end()) v = it->second;
  Origin o;
  if (auto err = deepCast(v, &o)) return err;
  // Without this the origin would be decoded as an ordinary entry. A failed cast leaves m
  // unchanged.
  m.erase(key);
  *origin = reflect::Ptr<Origin>::Make(std::move(o));
  return {};
}

}  // namespace internal

base::Error StringMap::UnmarshalJSON(std::string_view data) {
  return internal::unmarshalStringMap<std::string>(data, this);
}

}  // namespace norq::openapi3
