// Go's strings functions whose answers depend on Unicode: TrimSpace,
// ToUpper and EqualFold, with the tables of Go 1.19 (Unicode 13). Text is
// read as Go reads it: each byte that is no valid UTF-8 stands for U+FFFD.
// For the ASCII-only forms that a wire format asks for, see ascii.h.
//
// Thread-safety: pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace norq::base {

// unicode.IsSpace: \t \n \v \f \r, space, U+0085, U+00A0 and the other
// runes with Unicode's White_Space property.
bool IsSpace(char32_t r);

// strings.TrimSpace: s without its leading and trailing white space.
std::string_view TrimSpace(std::string_view s);

// strings.ToUpper: every rune through unicode.ToUpper, an invalid byte
// becoming U+FFFD.
std::string ToUpper(std::string_view s);

// strings.EqualFold: whether s and t are equal under simple Unicode case
// folding (k, K and the Kelvin sign are one letter; "ß" and "SS" are not).
bool EqualFold(std::string_view s, std::string_view t);

}  // namespace norq::base
