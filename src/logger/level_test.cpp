/*
 * Runs a table of environment texts through LevelFromEnv, among them an unset variable, upper-case
 * names and names of real levels that it does not accept.
 */
#include "logger/level.h"

#include <gtest/gtest.h>

namespace norq::logger {
namespace {

TEST(LevelFromEnvTest, EnvironmentText) {
  struct Case {
    const char* value;
    Level want;
  } cases[] = {
      {nullptr, Level::kInfo}, {"debug", Level::kDebug},  {"DEBUG", Level::kDebug},
      {"WARN", Level::kWarn},  {"warning", Level::kInfo}, {"error", Level::kError},
      {"info", Level::kInfo},  {"fatal", Level::kInfo},   {"", Level::kInfo},
  };
  for (const auto& c : cases) {
    // Streaming a null char pointer is undefined, so the unset case prints a label.
    EXPECT_EQ(LevelFromEnv(c.value), c.want) << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
}  // namespace norq::logger
