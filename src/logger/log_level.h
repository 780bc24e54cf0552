// Start-up resolution of the log level after the configuration is loaded.
//
// Order of precedence, strongest first: the -debug flag, VORL_LOGLEVEL
// (already applied by GetLogger), the configuration's log_level.
//
// Thread-safety: call on the main thread during start-up, before other
// threads log; the level itself is atomic.
#pragma once

#include <string_view>

#include "logger/logger.h"

namespace norq::logger {

// The fatal line for a log_level that names no level; the value is quoted
// with %q. The trailing blank is part of the text.
inline constexpr std::string_view kInvalidLogLevelFormat =
    "Invalid log level %q specified in config, must be error, warn, debug or info. ";
// The debug line written when -debug forces the debug level.
inline constexpr std::string_view kDebugEnabledMessage = "Enabling debug-level output";

// Applies the configuration's log_level to logger when VORL_LOGLEVEL is
// empty or unset: lower-cased, "" and "info" give info, "warn", "debug" and
// "error" their level. Returns false, leaving the level alone, for any
// other text; the caller then logs kInvalidLogLevelFormat at fatal level.
// When VORL_LOGLEVEL is set the value is not looked at and true returned.
bool ApplyConfigLevel(Logger& logger, std::string_view log_level);

// When debug is set: the debug level, then kDebugEnabledMessage at debug
// level. Otherwise nothing.
void ApplyDebugFlag(Logger& logger, bool debug);

}  // namespace norq::logger
