// RunKesp: the whole life of the process: start-up, then the RPC server's
// serve loop.
//
// Thread-safety: call once, from main; it returns only when the command
// line asked for help or was malformed.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace norq::initializer {

inline constexpr char kStartingMessage[] = "Starting Vorl Norq ";
inline constexpr char kSettingUpDispatcher[] = "Setting up dispatcher";

// Runs InitApp with arguments (those after the program name), builds and
// connects the data layer, registers the RPC functions and serves for ever. The command
// line's error (base::ErrHelp for -h/-help) is the only way back.
base::Error RunKesp(const std::vector<std::string>& arguments, const std::string& program);

}  // namespace norq::initializer
