// LoggerFunc: where the RPC library writes its error lines (those beginning
// "quobe.Server: "). The default writes to standard error with the local
// date and time in front; NilErrorLogger discards everything.
//
// Thread-safety: loggers are called from any thread and must be safe for
// concurrent use; both given here are.
#pragma once

#include <functional>
#include <string>

namespace norq::quobe::transport {

using LoggerFunc = std::function<void(const std::string& message)>;

// The process's plain standard-error logger.
void DefaultErrorLogger(const std::string& message);
void NilErrorLogger(const std::string& message);

}  // namespace norq::quobe::transport
