// Lexical path operations of Go's path/filepath on Unix, which the file
// store's confinement is judged by.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace norq::kv::providers {

// filepath.Clean: "." and ".." folded, doubled separators and a trailing one
// removed; an empty path is ".".
std::string CleanPath(std::string_view path);

// Whether target lies at or below base: the relative path from base to
// target is neither absolute nor leading out through "..". Both are made
// clean first.
bool Confined(std::string_view base, std::string_view target);

}  // namespace norq::kv::providers
