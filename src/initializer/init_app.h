// InitApp: the start-up steps up to a running configuration: the command
// line (-c/-conf, -debug), the configuration with its secret references,
// and the log level.
//
// Thread-safety: call once, on the main thread, before any other thread
// starts.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace norq::initializer {

inline constexpr const char kConfigUsage[] = "Path to the config file";
inline constexpr const char kDebugUsage[] = "Enable verbose output";

// Parses arguments (those after the program name), loads and publishes the
// configuration and resolves the log level: VORL_LOGLEVEL, else the
// configuration's log_level (a word that is no level ends the process),
// and -debug above both. A malformed command line comes back as the flag
// parser's error (base::ErrHelp for -h/-help) after the usage text was
// printed; the caller ends the process with Go's statuses.
base::Error InitApp(const std::vector<std::string>& arguments, const std::string& program);

}  // namespace norq::initializer
