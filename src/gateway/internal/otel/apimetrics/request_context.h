// RequestContext: everything an API-metric dimension can be read from for
// one request that a gateway handled: the request and response, the API
// and key it concerned, latencies, the key's session and the MCP call.
//
// Thread-safety: a plain value; readers only read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gateway/user/session_state.h"
#include "reflect/dynamic.h"
#include "reflect/map.h"
#include "reflect/slice.h"

namespace norq::gateway::internal::otel::apimetrics {

// What the dimensions read of the incoming HTTP request.
struct Request {
  std::string Method;
  std::string Host;
  bool TLS = false;  // the request came over TLS
  reflect::Map<std::string, reflect::Slice<std::string>> Header;
};

// What the dimensions read of the HTTP response.
struct Response {
  reflect::Map<std::string, reflect::Slice<std::string>> Header;
};

struct RequestContext {
  std::shared_ptr<const apimetrics::Request> Request;    // may be null
  std::shared_ptr<const apimetrics::Response> Response;  // may be null
  int StatusCode = 0;
  std::string APIID;
  std::string APIName;
  std::string OrgID;
  std::string ListenPath;
  std::string Endpoint;
  std::string Token;
  std::string APIVersion;
  std::string IPAddress;
  std::string ErrorClassification;
  int64_t LatencyTotal = 0;
  int64_t LatencyUpstream = 0;
  int64_t LatencyGateway = 0;
  std::shared_ptr<const user::SessionState> Session;  // may be null
  reflect::Map<std::string, reflect::Dynamic> ContextVariables;
  std::string MCPMethod;
  std::string MCPPrimitiveType;
  std::string MCPPrimitiveName;
  int MCPErrorCode = 0;
  reflect::Map<std::string, reflect::Dynamic> ConfigData;
};

}  // namespace norq::gateway::internal::otel::apimetrics
