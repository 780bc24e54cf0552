/*
 * Checks ErrnoText against fixed texts for a handful of errno values, which pins both the C
 * library's wording and the lowered first letter; a failure prints the number.
 */
#include "base/errno_text.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace norq::base {
namespace {

// Expected texts: Go's syscall.Errno.Error() on linux/amd64.
TEST(ErrnoText, ReadsAsGoPrintsIt) {
  const struct {
    int err;
    const char* want;
  } cases[] = {
      {ENOENT, "no such file or directory"},
      {EACCES, "permission denied"},
      {ECONNREFUSED, "connection refused"},
      {ETIMEDOUT, "connection timed out"},
      {EISDIR, "is a directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrnoText(c.err), c.want) << c.err;
}

}  // namespace
}  // namespace norq::base
