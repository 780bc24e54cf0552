// The records of the RPC wire: the envelopes every request and response
// travels in, and the dispatcher's payloads inside them. Their field names
// are part of the wire format.
//
// Thread-safety: plain values.
#pragma once

#include <cstdint>
#include <string>

#include "quobe/value.h"

namespace norq::quobe {

// One request: ID is the client's request number; 0 asks for no reply.
struct WireRequest {
  uint64_t ID = 0;
  Value Request;
};

// One response: the request's number, its result and the server-level
// error of the request (empty on success).
struct WireResponse {
  uint64_t ID = 0;
  Value Response;
  std::string Error;
};

// A call of a named function; travels as "*quobe.dispatcherRequest", held
// in a Value as std::shared_ptr<DispatcherRequest>.
struct DispatcherRequest {
  Value Request;
  // The service name, "." and the function name (".Login").
  std::string Name;
};

// The function's answer; travels as "*quobe.dispatcherResponse", held in a
// Value as std::shared_ptr<DispatcherResponse>.
struct DispatcherResponse {
  Value Response;
  std::string Error;
};

inline constexpr char kDispatcherRequestWireName[] = "*quobe.dispatcherRequest";
inline constexpr char kDispatcherResponseWireName[] = "*quobe.dispatcherResponse";

}  // namespace norq::quobe
