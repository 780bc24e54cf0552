// The analytics module's own levelled logger: the aggregation code, the
// record model and every analytics writer log through it.
//
// It is separate from the service's process-wide logger so that its level
// follows VORL_LOGLEVEL by the analytics module's rules ("debug", "warn",
// "error" after lower-casing; anything else gives info), read once when the
// logger is first used, and so that writers' SetLogLevel calls on their
// own entries never change what it prints. Its lines have a layout of
// their own (line_format.h).
//
// Thread-safety: Log() may be called from any thread; the logger
// serialises its own output.
#pragma once

#include <string_view>

#include "logger/level.h"
#include "logger/logger.h"

namespace norq::analytics::logger {

// The level that the environment text gives (VORL_LOGLEVEL's value, or
// nullptr when unset).
::norq::logger::Level LevelFromEnv(const char* value);

// The module logger; created on first use with the level from the
// environment and the module's line layout.
::norq::logger::Logger& Log();

}  // namespace norq::analytics::logger
