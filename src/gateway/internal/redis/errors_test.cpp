/*
 * Checks that the gateway's ErrClosed matches the client's error through base::Is and carries the
 * expected message text.
 */
#include "gateway/internal/redis/errors.h"

#include <gtest/gtest.h>

namespace norq::gateway::internal::redis {
namespace {

TEST(GatewayRedisErrorsTest, ErrClosedIsTheClientsError) {
  EXPECT_TRUE(base::Is(ErrClosed, ::norq::redis::ErrClosed));
  EXPECT_EQ(ErrClosed.Message(), "redis: client is closed");
}

}  // namespace
}  // namespace norq::gateway::internal::redis
