// The quoting Go's time package uses in its error texts: like strconv.Quote
// for printable ASCII, but every other byte of a non-ASCII or control rune
// written as \xNN.
//
// Thread-safety: a pure function.
#pragma once

#include <string>
#include <string_view>

namespace norq::base {

std::string TimeQuote(std::string_view s);

}  // namespace norq::base
