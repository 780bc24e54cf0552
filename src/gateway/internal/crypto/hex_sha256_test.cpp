/*
 * Pins the exact digest text for empty and for binary input.
 */
#include "gateway/internal/crypto/hex_sha256.h"

#include <gtest/gtest.h>

namespace norq::gateway::internal::crypto {
namespace {

TEST(HexSHA256Test, KnownDigests) {
  EXPECT_EQ(HexSHA256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // The explicit length 3 keeps the zero byte and the "b" after it.
  EXPECT_EQ(HexSHA256(std::string("a\0b", 3)),
            "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138");
}

}  // namespace
}  // namespace norq::gateway::internal::crypto
