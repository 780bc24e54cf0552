/*
 * Drives the global QuobeStatus through its setters and checks the health result.
 */
#include "adminhttp/server_status.h"

#include <gtest/gtest.h>

namespace norq::adminhttp {
namespace {

TEST(QuobeHealthcheck, PassesOnlyWhileTheServerIsAliveAndNotStarved) {
  struct Case {
    bool alive;
    bool starved;
    healthcheck::HealthStatus want;
  };
  for (const Case& c :
       {Case{true, false, healthcheck::kStatusPass}, Case{true, true, healthcheck::kStatusFail},
        Case{false, false, healthcheck::kStatusFail}}) {
    QuobeStatus.SetAlive(c.alive);
    QuobeStatus.SetStarved([&c] { return c.starved; });
    base::Error err;
    EXPECT_EQ(QuobeHealthcheck(&err), c.want) << c.alive << c.starved;
    EXPECT_FALSE(err);
  }
  // Each test of starvation refers to a loop variable that is now gone, so it is cleared; the
  // global state must not carry over either.
  QuobeStatus.SetStarved(nullptr);
  QuobeStatus.SetAlive(false);
}

}  // namespace
}  // namespace norq::adminhttp
