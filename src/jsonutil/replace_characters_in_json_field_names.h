// ReplaceCharactersInJsonFieldNames: replaces a text inside every object
// key of a JSON document, leaving values alone. Stored OpenAPI documents
// keep "." in their keys as the six characters \u002e; this turns them
// back.
//
// Thread-safety: pure; keeps no state.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace norq::jsonutil {

// Decodes body as generic JSON (numbers as float64, so integers beyond
// 2^53 come back rounded), replaces every occurrence of old_text in every
// key by new_text, and writes the compact encoding (object members in byte
// order of their keys) to *out. A decoding error is returned as it is.
base::Error ReplaceCharactersInJsonFieldNames(std::string_view body, std::string_view old_text,
                                              std::string_view new_text, std::string* out);

}  // namespace norq::jsonutil
