// The process logger, under the name this module's files write to.
#pragma once

#include "logger/logger.h"

namespace norq::storage::store {

inline logger::Logger& package_log = logger::GetLogger();

}  // namespace norq::storage::store
