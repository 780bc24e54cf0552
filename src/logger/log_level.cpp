/*
 * Sets a logger's level from the configuration text, unless the environment variable has a value,
 * and from the debug flag, which is applied without that check and therefore has to come last to
 * win.
 */
#include "logger/log_level.h"

#include <cstdlib>
#include <string>

#include "base/ascii.h"

namespace norq::logger {

bool ApplyConfigLevel(Logger& logger, std::string_view log_level) {
  const char* env = std::getenv(kLogLevelEnv);
  // A value that names no level blocks the configuration too: with "loud" set, a configured
  // "debug" is ignored and the level stays as it was.
  if (env != nullptr && env[0] != '\0') return true;
  const std::string value = base::ToLowerASCII(log_level);
  if (value.empty() || value == "info") {
    logger.SetLevel(Level::kInfo);
  } else if (value == "warn") {
    logger.SetLevel(Level::kWarn);
  } else if (value == "debug") {
    logger.SetLevel(Level::kDebug);
  } else if (value == "error") {
    logger.SetLevel(Level::kError);
  } else {
    return false;
  }
  return true;
}

void ApplyDebugFlag(Logger& logger, bool debug) {
  if (!debug) return;
  // The level has to change first, or a stricter one would filter out the message below.
  logger.SetLevel(Level::kDebug);
  logger.Debug(kDebugEnabledMessage);
}

}  // namespace norq::logger
