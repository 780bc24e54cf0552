// StringMap: a name-keyed map of texts (a discriminator's mapping, the
// scopes of an OAuth flow), read through the string-map decoding.
//
// Thread-safety: a plain value.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "reflect/describe.h"

namespace norq::openapi3 {

struct StringMap : reflect::Map<std::string, std::string> {
  using reflect::Map<std::string, std::string>::Map;
  // On failure the map becomes nil and the error is returned.
  base::Error UnmarshalJSON(std::string_view data);
};
NORQ_NAMED(StringMap, "openapi3", "StringMap");

}  // namespace norq::openapi3
