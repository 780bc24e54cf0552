/*
 * Cleans paths and compares them purely as text, without asking the file system, so symbolic links
 * are not seen here. The confinement test relies on the cleaned form having ".." at the front of
 * an unrooted path or nowhere.
 */
#include "kv/providers/file_path.h"

#include <vector>

namespace norq::kv::providers {

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." cancels the name before it, so "/a/b/../c" becomes "/a/c". With nothing to cancel
      // it is kept in "../x" but dropped in "/..", since the root has no parent.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

bool Confined(std::string_view base, std::string_view target) {
  std::string b = CleanPath(base);
  std::string t = CleanPath(target);
  // A relative path cannot be formed between a rooted and an unrooted path.
  if ((b.front() == '/') != (t.front() == '/')) return false;
  if (b == t) return true;
  if (b == ".") return t != ".." && t.rfind("../", 0) != 0;
  if (b == "/") return true;
  // The separator test keeps siblings out: "/srv/apple" starts with "/srv/app", but its character
  // at index 8 is 'l', not '/'.
  return t.size() > b.size() && t.compare(0, b.size(), b) == 0 && t[b.size()] == '/';
}

}  // namespace norq::kv::providers
