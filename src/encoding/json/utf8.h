// UTF-8 decoding and encoding with Go's unicode/utf8 rules, for the string
// codec: an invalid sequence yields RuneError and consumes one byte, and
// surrogate code points are invalid.
//
// Thread-safety: pure functions.
#pragma once

#include <cstddef>
#include <string>

namespace norq::encoding::json {

inline constexpr char32_t kRuneError = 0xFFFD;

// Decodes the rune at p (n > 0 bytes available) into *r; returns its size.
size_t DecodeRune(const unsigned char* p, size_t n, char32_t* r);
// Appends r as UTF-8; invalid runes append U+FFFD.
void AppendRune(std::string& out, char32_t r);

}  // namespace norq::encoding::json
