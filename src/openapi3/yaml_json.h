// YAMLToJSON: the YAML reading of the loader. The first YAML document of
// the text becomes a JSON value tree, written as JSON text: plain scalars
// are resolved by the YAML 1.2 core schema (null, booleans, integers,
// floats, else text), quoted scalars stay texts, mapping keys become texts
// (numbers and booleans as their decimal or true/false form). With
// include_origin, every mapping gains an "__origin__" member holding the
// line and column of its own key and of each of its members' keys.
// Aliases are expanded in place, up to a bound on the JSON text tied to the
// input's size; past it the reading fails with "yaml: document contains
// excessive aliasing".
//
// Thread-safety: reentrant.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace norq::openapi3::internal {

// An empty text gives "null".
base::Error YAMLToJSON(std::string_view text, bool include_origin, std::string* json);

}  // namespace norq::openapi3::internal
