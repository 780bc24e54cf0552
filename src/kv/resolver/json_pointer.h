// Picks one value out of a stored JSON text with an RFC 6901 pointer, the
// fragment of a secret reference, and gives it back as text.
//
// Leniencies kept on purpose because configurations rely on them: a
// pointer without a leading "/" is read as if it had one (password and
// /password are the same), and array indexes accept a sign and leading
// zeros (01 is element 1).
//
// Thread-safety: a pure function.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace norq::kv::resolver {

// The value at pointer inside raw: strings without quotes, numbers in their
// literal form, true/false/null as words, objects and arrays as compact JSON
// with sorted member names. Errors wrap ErrInvalidJSON (raw is no JSON) or
// ErrFieldNotFound (the pointer names nothing).
base::Error ExtractJSONPointer(std::string_view raw, std::string_view pointer, std::string* out);

}  // namespace norq::kv::resolver
