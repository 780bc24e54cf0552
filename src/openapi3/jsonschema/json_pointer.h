// JSON Pointer (RFC 6901) tokens: escaping for messages and locations, and
// the walk from a value to the value a pointer names.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "reflect/dynamic.h"

namespace norq::openapi3::jsonschema {

// "~" as "~0" and "/" as "~1".
std::string EscapePointerToken(std::string_view token);

// Splits a pointer ("" or "/a/b~1c") into unescaped tokens; false when it
// is not one (no leading '/', or a '~' not followed by 0 or 1).
bool SplitPointer(std::string_view pointer, std::vector<std::string>* tokens);

// The value at tokens below root, or null when there is none. Array
// indexes must be decimal without leading zeros.
const reflect::Dynamic* Lookup(const reflect::Dynamic& root,
                               const std::vector<std::string>& tokens);

}  // namespace norq::openapi3::jsonschema
