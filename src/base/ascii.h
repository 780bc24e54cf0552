// Case folding of ASCII letters, as Go's strings.ToLower does for text
// that holds no other letters: bytes outside A-Z stay as they are.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace norq::base {

inline std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace norq::base
