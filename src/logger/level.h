// The levels of the levelled logger, from the most to the least severe,
// with the numbers and texts that gateway tooling knows, and the level an
// environment value names.
//
// A line is written when its level is enabled: when its number is not
// greater than the logger's level. Panic and trace, at the two ends, are
// used by the gateway packages' loggers only; no start-up setting gives
// them to the process logger.
//
// Thread-safety: plain values and pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace norq::logger {

enum class Level : uint32_t {
  kPanic = 0,
  kFatal = 1,
  kError = 2,
  kWarn = 3,
  kInfo = 4,
  kDebug = 5,
  kTrace = 6,
};

// The lower-case name printed in the "level" key: "panic", "fatal",
// "error", "warning", "info", "debug", "trace"; "unknown" for a number
// outside the list. The warn level is spelt "warning" on the wire of our
// log lines, as the Go logger that operators' tooling was written against
// spells it.
std::string_view LevelName(Level level);

// The level VORL_LOGLEVEL's value names (nullptr when unset): "debug",
// "warn" and "error" after lower-casing; anything else gives info.
Level LevelFromEnv(const char* value);

}  // namespace norq::logger
