// The structural check every document passes before it is decoded, and the
// errors of malformed input and of nesting too deep for the stack.
//
// The check walks every element with libbson's iterator, which bounds each
// length by its enclosing document, so decoding afterwards never reads past
// the buffer. Nesting depth is bounded by the calling thread's remaining
// stack (the walks recurse once per level), not by a fixed count.
//
// Thread-safety: pure functions; the errors are immutable.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace norq::encoding::bson {

// "bson: exceeded max depth".
extern const base::Error ErrExceededMaxDepth;

// Nil when data is one well-formed document and nothing more; otherwise
// an error naming the offset of the first bad byte.
base::Error ValidateDocument(std::string_view data);

// The error for a raw value that does not fit its element type.
base::Error MalformedValue(uint8_t type);

}  // namespace norq::encoding::bson
