/*
 * Checks that the connection error carries the Redis error's text and wraps it, and that the
 * wrapping holds in one direction only.
 */
#include "gateway/storage/errors.h"

#include <gtest/gtest.h>

namespace norq::gateway::storage {
namespace {

TEST(GatewayStorageErrorsTest, StorageConnWrapsRedisIsDown) {
  EXPECT_EQ(ErrStorageConn.Message(),
            "Error trying to get singleton instance: storage: Redis is either down or was not "
            "configured");
  EXPECT_TRUE(base::Is(ErrStorageConn, ErrRedisIsDown));
  EXPECT_FALSE(base::Is(ErrRedisIsDown, ErrStorageConn));
}

}  // namespace
}  // namespace norq::gateway::storage
