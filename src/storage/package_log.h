// The process-wide logger as package storage took it when it was
// initialised.
//
// Thread-safety: the logger is safe from any thread.
#pragma once

#include "logger/logger.h"

namespace norq::storage {

extern logger::Logger& package_log;

}  // namespace norq::storage
