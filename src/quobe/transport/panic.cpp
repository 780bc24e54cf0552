/*
 * Logs before throwing, so the text is written even if the exception is caught.
 */
#include "quobe/transport/panic.h"

#include "quobe/transport/logger_func.h"

namespace norq::quobe::transport {

void LogPanic(const std::string& message) {
  DefaultErrorLogger(message);
  throw Panic(message);
}

}  // namespace norq::quobe::transport
