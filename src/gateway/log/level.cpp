/*
 * Maps each severity to its text by a switch with no default, so a number outside the enumerators
 * cast to Level, such as 9, leaves the switch and reaches the final return.
 */
#include "gateway/log/level.h"

namespace norq::gateway::log {

std::string_view LevelText(Level level) {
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
  return "unknown";
}

}  // namespace norq::gateway::log
