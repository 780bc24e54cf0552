// The syntax check that runs over a whole document before it is decoded,
// as encoding/json's checkValid does, so a malformed document changes
// nothing and reports Go's exact SyntaxError text and offset.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace norq::encoding::json {

// Go's limit on nesting; deeper documents are a syntax error.
inline constexpr size_t kMaxNestingDepth = 10000;

// Nil when data holds exactly one JSON value (surrounded by optional
// whitespace); otherwise a SyntaxError.
base::Error Validate(std::string_view data);

// The length of the one JSON value at the start of data (after optional
// whitespace), as a streaming decoder reads it. *truncated is set when
// data ends inside the value; otherwise a malformed value is a
// SyntaxError.
base::Error NextValue(std::string_view data, size_t* length, bool* truncated);

// json.Valid.
bool Valid(std::string_view data);

// Go's quoteChar: how a byte is shown in a syntax error ('x', '\'', '"',
// '\x01', 'ÿ').
std::string QuoteChar(unsigned char c);

}  // namespace norq::encoding::json
