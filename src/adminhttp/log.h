// The process logger, under the name this module's files write to.
#pragma once

#include "logger/logger.h"

namespace norq::adminhttp {

inline logger::Logger& log = logger::GetLogger();

}  // namespace norq::adminhttp
