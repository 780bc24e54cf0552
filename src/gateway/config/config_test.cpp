/*
 * Checks that the default ignored list is empty but not nil, and that both log() functions return
 * one object.
 */
#include "gateway/config/config.h"

#include <gtest/gtest.h>

namespace norq::gateway::config {
namespace {

TEST(GatewayConfigTest, DefaultHasPresentEmptyIgnoredIPs) {
  EXPECT_FALSE(Default().AnalyticsConfig.IgnoredIPs.IsNil());
  EXPECT_TRUE(Default().AnalyticsConfig.IgnoredIPs.empty());
  EXPECT_EQ(&log(), &::norq::gateway::log::log());
}

}  // namespace
}  // namespace norq::gateway::config
