/*
 * Provides two loggers: one prints through base::StdLog(), the other drops the message.
 */
#include "quobe/transport/logger_func.h"

#include "base/stdlog.h"

namespace norq::quobe::transport {

void DefaultErrorLogger(const std::string& message) { base::StdLog().Print(message); }

void NilErrorLogger(const std::string&) {}

}  // namespace norq::quobe::transport
