// The process logger, under the name this module's files write to.
#pragma once

#include "logger/logger.h"

namespace norq::worker {

inline logger::Logger& log = logger::GetLogger();

}  // namespace norq::worker
