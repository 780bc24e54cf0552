#include "logger/log_level.h"

#include <cstdlib>
#include <string>

namespace norq::logger {

bool ApplyConfigLevel(Logger& logger, std::string_view log_level) {
  const char* env = std::getenv(kLogLevelEnv);
  if (env != nullptr && env[0] != '\0') return true;
  std::string value(log_level);
  for (char& c : value) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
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
  logger.SetLevel(Level::kDebug);
  logger.Debug(kDebugEnabledMessage);
}

}  // namespace norq::logger
