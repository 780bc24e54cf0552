/*
 * Maps levels to their printed names and an environment text to a level; the two are not inverses,
 * as the warn level prints as "warning" but is only read from "warn".
 */
#include "logger/level.h"

#include <string>

#include "base/ascii.h"

namespace norq::logger {

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::kPanic:
      return "panic";
    case Level::kFatal:
      return "fatal";
    case Level::kError:
      return "error";
    case Level::kWarn:
      return "warning";
    case Level::kInfo:
      return "info";
    case Level::kDebug:
      return "debug";
    case Level::kTrace:
      return "trace";
  }
  // Reached by a number outside the enum, such as 7. With no default case in the switch, compilers
  // can warn when a new level is left out.
  return "unknown";
}

Level LevelFromEnv(const char* value) {
  const std::string lower = base::ToLowerASCII(value == nullptr ? "" : value);
  if (lower == "debug") return Level::kDebug;
  if (lower == "warn") return Level::kWarn;
  if (lower == "error") return Level::kError;
  // "fatal", "panic" and "trace" end here as well, so the environment cannot select those levels.
  return Level::kInfo;
}

}  // namespace norq::logger
