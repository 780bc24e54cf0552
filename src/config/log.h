// The process logger, under the name this module's files write to.
#pragma once

#include "logger/logger.h"

namespace norq::config {

inline logger::Logger& process_log = logger::GetLogger();

}  // namespace norq::config
