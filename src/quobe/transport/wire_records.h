// The records of the RPC wire: the envelopes every request and response
// travels in, and the dispatcher's payloads inside them. Their names and
// field names are part of the wire format (the typed-value stream describes
// records by them), hence Go's lower-case spellings.
//
// Thread-safety: plain values.
#pragma once

#include <cstdint>
#include <string>

#include "quobe/transport/value.h"
#include "reflect/describe.h"
#include "reflect/ptr.h"

namespace norq::quobe::transport {

// One request: ID is the client's request number; 0 asks for no reply.
struct wireRequest {
  uint64_t ID = 0;
  Value Request;
};
NORQ_RECORD(wireRequest, "quobe", (ID, ""), (Request, ""));

// One response: the request's number, its result and the server-level
// error of the request (empty on success).
struct wireResponse {
  uint64_t ID = 0;
  Value Response;
  std::string Error;
};
NORQ_RECORD(wireResponse, "quobe", (ID, ""), (Response, ""), (Error, ""));

// A call of a named function; travels as "*quobe.dispatcherRequest", held
// in a Value as reflect::Ptr<dispatcherRequest>.
struct dispatcherRequest {
  Value Request;
  // The service name, "." and the function name (".Login").
  std::string Name;
};
NORQ_RECORD(dispatcherRequest, "quobe", (Request, ""), (Name, ""));

// The function's answer; travels as "*quobe.dispatcherResponse".
struct dispatcherResponse {
  Value Response;
  std::string Error;
};
NORQ_RECORD(dispatcherResponse, "quobe", (Response, ""), (Error, ""));

inline constexpr char kDispatcherRequestWireName[] = "*quobe.dispatcherRequest";
inline constexpr char kDispatcherResponseWireName[] = "*quobe.dispatcherResponse";

// The dispatcher request a Value holds, or null.
inline const dispatcherRequest* AsDispatcherRequest(const Value& v) {
  auto* p = v.As<reflect::Ptr<dispatcherRequest>>();
  return p && *p ? p->get() : nullptr;
}

}  // namespace norq::quobe::transport
