// QuickValid: a fast yes-or-no check that a document holds exactly one
// JSON value, accepting exactly what Validate (scanner.h) accepts, nesting
// limit included. Unmarshal runs it before decoding and asks the scanner
// only when it says no, since only the scanner knows Go's error text and
// offset.
//
// Thread-safety: pure function.
#pragma once

#include <string_view>

namespace norq::encoding::json {

bool QuickValid(std::string_view data);

}  // namespace norq::encoding::json
