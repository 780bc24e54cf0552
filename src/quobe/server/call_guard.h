// The per-call guard: runs the handler for one request and turns an
// exception escaping it into the request's error text, "Panic occured: "
// (the misspelling is what clients match on) with the exception's text and
// the stack trace, so that one faulty call neither ends the process nor its
// connection.
//
// Thread-safety: safe for concurrent use; the logger must be too.
#pragma once

#include <string>

#include "quobe/server/handler_func.h"
#include "quobe/transport/logger_func.h"

namespace norq::quobe::server {

inline constexpr std::size_t kPanicStackBufferSize = 1 << 20;

struct GuardedResult {
  transport::Value response;
  std::string error;
};

// callHandlerWithRecover: the handler's response, or on a fault no response
// and the error text, which is also logged with the client and server
// addresses.
GuardedResult CallHandlerWithRecover(const transport::LoggerFunc& log, const HandlerFunc& handler,
                                     const std::string& client_addr, const std::string& server_addr,
                                     const transport::Value& request);

// The stack of the calling thread as text, at most max_bytes long.
std::string CurrentStackTrace(std::size_t max_bytes);

}  // namespace norq::quobe::server
