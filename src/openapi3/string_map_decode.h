// The string-map decoding shared by the name-keyed maps of the document
// model: the input is read as a generic map, and each element is written
// out as JSON again and read by its own type's decoder (deepCast), so
// numbers inside elements pass through a 64-bit float first. Where it can,
// each element's text is made straight from the input as deepCast would
// write it (EntryTexts), without the generic map.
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
#include "encoding/json/known_valid.h"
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
  std::vector<EntryText> entries;
  std::vector<std::string> held;
  if (!IncludeOrigin && EntryTexts(data, &entries, &held)) {
    M result;
    result.MakeEmpty();
    for (const auto& [key, text] : entries) {
      encoding::json::KnownValid known(text, true);
      Elem e;
      if (auto err = encoding::json::Unmarshal(text, &e)) return err;
      result[key] = std::move(e);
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
