// The analytics module's own levelled logger: the aggregation code, the
// record model and every analytics writer log through it.
//
// It is a logger of its own, apart from the service's process-wide one, so
// that its level follows VORL_LOGLEVEL (logger::LevelFromEnv) read once,
// when the logger is first used, not at every GetLogger call, and so that
// writers' SetLogLevel calls on their own entries never change what it
// prints. Its lines have a layout of their own (line_format.h).
//
// Thread-safety: Log() may be called from any thread; the logger
// serialises its own output.
#pragma once

#include "logger/logger.h"

namespace norq::analytics::logger {

// The module logger; created on first use with the level from the
// environment and the module's line layout.
::norq::logger::Logger& Log();

}  // namespace norq::analytics::logger
