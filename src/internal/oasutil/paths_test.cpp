#include "internal/oasutil/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norq::internal::oasutil {
namespace {

TEST(PathLess, DeeperThenLongerThenByteOrderWithTemplatesIgnored) {
  struct Case {
    const char* a;
    const char* b;
  };
  // a sorts before b in every case, so b never sorts before a.
  for (const Case& c : {
           Case{"/a/b/c", "/zzzz/y"},            // more slashes first
           Case{"/ab", "/b"},                    // longer first
           Case{"/a", "/b"},                     // byte order
           Case{"/users/{id}/x", "/users/abc"},  // the template does not count
           Case{"/users/{id}", "/users/{userId}"}, Case{"/a/{y}", "/a/{x}"},
           Case{"/a/{id}/", "/a/{id}"},  // a trailing slash counts
       }) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    EXPECT_TRUE(PathLess(c.a, c.b));
    EXPECT_FALSE(PathLess(c.b, c.a));
  }
  EXPECT_FALSE(PathLess("/same", "/same"));
}

TEST(SortByPathLength, KeysInPathLessOrderWithTheirItems) {
  openapi3::Paths paths;
  for (const char* p : {"/a", "/a/b", "/a/{id}", "/b/c/d", "/a/{x}"}) {
    paths.Set(p, reflect::Ptr<openapi3::PathItem>::Make());
  }
  std::vector<std::string> order;
  for (const PathItem& item : SortByPathLength(&paths)) {
    EXPECT_EQ(item.Value, paths.Value(item.Path));
    order.push_back(item.Path);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"/b/c/d", "/a/b", "/a/{x}", "/a/{id}", "/a"}));
  EXPECT_TRUE(SortByPathLength(nullptr).empty());
  EXPECT_TRUE(SortByPathLength(&*openapi3::NewPaths()).empty());
}

}  // namespace
}  // namespace norq::internal::oasutil
