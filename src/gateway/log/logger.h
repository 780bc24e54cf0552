// The gateway packages' loggers are named loggers of the levelled logger
// (logger/logger.h): NewLogger makes one with the gateway's start values,
// and StandardLogger is the process-wide standard one that other gateway
// code may share.
//
// Start values: standard error, level info, a TextFormatter with its
// default options. A fatal line is written like the others and does not
// end the process: nothing in this system ends it through a gateway
// logger.
//
// Thread-safety: as the levelled logger, every method may be called from
// any thread.
#pragma once

#include <memory>

#include "logger/logger.h"

namespace norq::gateway::log {

std::unique_ptr<logger::Logger> NewLogger();

// The process-wide standard logger of the gateway packages; apart from the
// service's own logger (logger::GetLogger).
logger::Logger& StandardLogger();

}  // namespace norq::gateway::log
