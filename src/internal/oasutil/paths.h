// The order of a document's paths in which the classic per-endpoint lists
// are rebuilt: deeper paths before shallower ones and longer before
// shorter, with path templates ignored, so that a gateway matching the
// lists in order tries the most specific path first.
//
// Thread-safety: reentrant; the compiled template pattern is made once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "openapi3/paths.h"
#include "reflect/describe.h"

namespace norq::internal::oasutil {

// A braced path segment, a path template.
inline constexpr std::string_view PathParamRegex = R"(\{[^}]+\})";

// One path of a sorted list: the key in the document's Paths and its item.
struct PathItem {
  reflect::Ptr<openapi3::PathItem> Value;
  std::string Path;
};

// Whether a sorts before b. With templates removed: more "/" first, then
// longer first, then byte order. Paths that differ only inside their
// braces compare whole, the other way round (fewer "/", shorter, greater
// in byte order first), so no two different paths compare equal.
bool PathLess(std::string_view a, std::string_view b);

// The entries of paths in PathLess order; empty for absent or empty paths.
std::vector<PathItem> SortByPathLength(const openapi3::Paths* paths);

}  // namespace norq::internal::oasutil
