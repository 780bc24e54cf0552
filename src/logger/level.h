// The levels of the shared logger, from the most to the least severe.
//
// An entry is written when its level is at or above the logger's severity
// threshold, that is when its numeric value is not greater than the
// logger's; fatal entries are always written.
//
// Thread-safety: plain values and pure functions, safe from any thread.
#pragma once

#include <string_view>

namespace norq::logger {

enum class Level : int {
  kFatal = 1,
  kError = 2,
  kWarn = 3,
  kInfo = 4,
  kDebug = 5,
};

// The lower-case name printed in the "level" key: "fatal", "error",
// "warning", "info", "debug". The warn level is spelt "warning" on the
// wire of our log lines, as the Go logger that operators' tooling was
// written against spells it.
std::string_view LevelName(Level level);

}  // namespace norq::logger
