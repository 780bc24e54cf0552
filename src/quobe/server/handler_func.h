// HandlerFunc: the one function the RPC server calls for every request,
// with the client address (the preamble's client identifier, or the peer's
// address) and the decoded request; it returns the response.
//
// Thread-safety: called concurrently from the server's request tasks; it
// must be safe for that.
#pragma once

#include <functional>
#include <string>

#include "quobe/transport/value.h"

namespace norq::quobe::server {

using HandlerFunc = std::function<transport::Value(const std::string& client_addr,
                                                   const transport::Value& request)>;

}  // namespace norq::quobe::server
