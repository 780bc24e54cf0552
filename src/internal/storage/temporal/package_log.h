// The process-wide logger as this package took it when it was initialised,
// and the key-logging form of key names and patterns in its lines.
//
// Thread-safety: the logger is safe from any thread; ShownKey is pure.
#pragma once

#include <string>
#include <string_view>

#include "logger/logger.h"

namespace norq::internal::storage::temporal {

// Taken once during static initialisation: a later GetLogger call would put
// the level back to the environment's after start-up had resolved it.
extern logger::Logger& package_log;

inline bool DebugEnabled() { return package_log.IsLevelEnabled(logger::Level::kDebug); }

}  // namespace norq::internal::storage::temporal
