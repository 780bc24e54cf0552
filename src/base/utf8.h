// Go's unicode/utf8 rules for the text helpers of base: decoding that turns
// each invalid byte into U+FFFD of width 1, and encoding that writes U+FFFD
// for surrogates and values beyond U+10FFFF.
//
// Thread-safety: pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace norq::base::utf8 {

inline constexpr char32_t kRuneError = 0xFFFD;
inline constexpr char32_t kMaxRune = 0x10FFFF;
inline constexpr char32_t kRuneSelf = 0x80;

// The first rune of s and its width in bytes. Empty input gives
// (kRuneError, 0); an invalid or short sequence gives (kRuneError, 1).
char32_t DecodeRune(std::string_view s, size_t* width);

// Appends the UTF-8 form of r (U+FFFD when r is not a valid rune).
void AppendRune(std::string* out, char32_t r);

// Whether r is a Unicode scalar value (not a surrogate, at most U+10FFFF).
bool ValidRune(char32_t r);

// The number of runes in s, counting each invalid byte as one.
size_t RuneCount(std::string_view s);

}  // namespace norq::base::utf8
