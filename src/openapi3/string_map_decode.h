// The string-map decoding shared by the name-keyed maps of the document
// model: the input is read as a generic map, and each element is written
// out as JSON again and read by its own type's decoder (deepCast), so
// numbers inside elements pass through a 64-bit float first. A canonical
// input (a text that round trip gives back unchanged, as every element
// text written by deepCast is) has each element read from its own text,
// which is what deepCast would write for it.
//
// Internal to the package: only its .cpp files include this header.
//
// Thread-safety: reentrant.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "encoding/json/object_members.h"
#include "openapi3/object_codec.h"
#include "openapi3/origin.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"

namespace norq::openapi3::internal {

// JSON-encodes v and decodes the text into *out.
template <class E>
base::Error deepCast(const reflect::Dynamic& v, E* out) {
  std::string text;
  if (auto err = encoding::json::Marshal(v, &text)) return err;
  return encoding::json::Unmarshal(text, out);
}

// The origin under key, removed from m, when IncludeOrigin is on.
base::Error popOrigin(Extensions& m, std::string_view key, reflect::Ptr<Origin>* origin);

// Elements as new records (Ptr<E>) or by value (E). On failure *out is
// nil and the first failing element's error (in ascending key order) is
// returned.
template <class Elem, class M>
base::Error unmarshalStringMapInto(std::string_view data, M* out, reflect::Ptr<Origin>* origin) {
  out->SetNil();
  if (!IncludeOrigin && IsCanonicalObject(data)) {
    M result;
    result.MakeEmpty();
    encoding::json::ObjectMembers members(data);
    std::string_view key;
    std::string_view value;
    while (members.Next(&key, &value)) {
      Elem e;
      if (auto err = encoding::json::Unmarshal(value, &e)) return err;
      result[std::string(key)] = std::move(e);
    }
    *out = std::move(result);
    return {};
  }
  Extensions generic;
  if (auto err = encoding::json::Unmarshal(data, &generic)) return err;
  if (auto err = popOrigin(generic, kOriginKey, origin)) return err;
  M result;
  result.MakeEmpty();
  for (const auto& [k, v] : generic) {
    Elem e;
    if (auto err = deepCast(v, &e)) return err;
    result[k] = std::move(e);
  }
  *out = std::move(result);
  return {};
}

template <class E, class M>
base::Error unmarshalStringMapP(std::string_view data, M* out) {
  reflect::Ptr<Origin> origin;
  return unmarshalStringMapInto<reflect::Ptr<E>>(data, out, &origin);
}

template <class E, class M>
base::Error unmarshalStringMap(std::string_view data, M* out) {
  reflect::Ptr<Origin> origin;
  return unmarshalStringMapInto<E>(data, out, &origin);
}

}  // namespace norq::openapi3::internal
