/*
 * Orders the paths of an OpenAPI document with the more specific ones first, by comparing them
 * without their templates and then, on a tie, in full.
 */
#include "internal/oasutil/paths.h"

#include <re2/re2.h>

#include <algorithm>

namespace norq::internal::oasutil {

namespace {

std::string withoutTemplates(std::string_view path) {
  static const re2::RE2* templ = new re2::RE2(std::string(PathParamRegex));
  std::string out(path);
  re2::RE2::GlobalReplace(&out, *templ, "");
  return out;
}

size_t slashes(std::string_view s) { return size_t(std::count(s.begin(), s.end(), '/')); }

}  // namespace

bool PathLess(std::string_view a, std::string_view b) {
  const std::string ra = withoutTemplates(a), rb = withoutTemplates(b);
  // "/users/{id}/x" is reduced to "/users//x", whose three slashes put it before "/users/abc" with
  // two.
  if (ra != rb) {
    if (slashes(ra) != slashes(rb)) return slashes(ra) > slashes(rb);
    if (ra.size() != rb.size()) return ra.size() > rb.size();
    return ra < rb;
  }
  if (slashes(a) != slashes(b)) return slashes(a) < slashes(b);
  if (a.size() != b.size()) return a.size() < b.size();
  return a > b;
}

std::vector<PathItem> SortByPathLength(const openapi3::Paths* paths) {
  std::vector<PathItem> out;
  if (paths == nullptr || paths->Raw() == nullptr) return out;
  for (const auto& [path, item] : *paths->Raw()) out.push_back(PathItem{item, path});
  // std::sort is not stable, but the keys are distinct and PathLess never ties on different paths,
  // so the result does not depend on the input order.
  std::sort(out.begin(), out.end(),
            [](const PathItem& x, const PathItem& y) { return PathLess(x.Path, y.Path); });
  return out;
}

}  // namespace norq::internal::oasutil
