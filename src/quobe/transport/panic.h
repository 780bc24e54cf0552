// Panic: the fault the RPC library raises for misuse (Go's panic with a
// text). It ends the process unless raised inside a handler call, where the
// server's per-call guard catches it like any other exception.
//
// Thread-safety: a plain value.
#pragma once

#include <stdexcept>
#include <string>

namespace norq::quobe::transport {

class Panic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// logPanic: writes message through the default error logger, then throws
// Panic with the same text.
[[noreturn]] void LogPanic(const std::string& message);

}  // namespace norq::quobe::transport
