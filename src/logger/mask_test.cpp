/*
 * Checks the shortened and the whole form of a key, with a table for ShownKey and one direct call
 * of MaskKey.
 */
#include "logger/mask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norq::logger {
namespace {

TEST(MaskTest, ShownKeys) {
  struct Case {
    std::string key;
    bool enable_key_logging;
    std::string want;
  };
  // Lengths four and five sit on either side of the cut: "abcd" gives "--", while "abcde" gives
  // "****bcde".
  const std::vector<Case> cases = {
      {"", false, "--"},
      {"abcd", false, "--"},
      {"abcde", false, "****bcde"},
      {"apikey-0123456789abcdef", false, "****cdef"},
      // Bytes, not characters: the tail may cut a multi-byte rune.
      {std::string("key-\xc3\xa9\xc3\xa9"), false, std::string("****\xc3\xa9\xc3\xa9")},
      {"abcd", true, "abcd"},
      {"apikey-0123456789abcdef", true, "apikey-0123456789abcdef"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShownKey(c.key, c.enable_key_logging), c.want) << c.key;
  }
  EXPECT_EQ(MaskKey("client-secret-value"), "****alue");
}

}  // namespace
}  // namespace norq::logger
