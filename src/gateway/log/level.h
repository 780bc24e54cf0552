// The levels of the gateway's structured loggers, from the most to the
// least severe, with the numbers and texts that gateway tooling knows.
//
// An entry is written when its level is not greater than the logger's.
//
// Thread-safety: plain values and pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace norq::gateway::log {

enum class Level : uint32_t {
  kPanic = 0,
  kFatal = 1,
  kError = 2,
  kWarn = 3,
  kInfo = 4,
  kDebug = 5,
  kTrace = 6,
};

// "panic", "fatal", "error", "warning", "info", "debug", "trace"; "unknown"
// for a number outside the list.
std::string_view LevelText(Level level);

}  // namespace norq::gateway::log
