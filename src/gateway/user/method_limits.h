// The rate limits of single JSON-RPC methods and MCP primitives (tools,
// resources, prompts) inside an access right.
//
// Thread-safety: plain values; Validate only reads.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "base/error.h"
#include "gateway/user/rate_limit.h"
#include "reflect/describe.h"

namespace norq::gateway::user {

struct JSONRPCMethodLimit {
  std::string Name;
  RateLimit Limit;
};
NORQ_RECORD(JSONRPCMethodLimit, "user", (Name, R"(json:"name" msg:"name")"),
            (Limit, R"(json:"limit,omitzero" msg:"limit")"));
NORQ_RECORD_EXTERN(JSONRPCMethodLimit)

// The primitive kinds an MCP limit may name: "tool", "resource", "prompt".
const std::unordered_set<std::string_view>& validMCPPrimitiveTypes();

struct MCPPrimitiveLimit {
  std::string Type;
  std::string Name;
  RateLimit Limit;

  // Fails unless Type is one of validMCPPrimitiveTypes (case-sensitive);
  // Name and Limit are not checked.
  base::Error Validate() const;
};
NORQ_RECORD(MCPPrimitiveLimit, "user", (Type, R"(json:"type" msg:"type")"),
            (Name, R"(json:"name" msg:"name")"), (Limit, R"(json:"limit,omitzero" msg:"limit")"));
NORQ_RECORD_EXTERN(MCPPrimitiveLimit)

}  // namespace norq::gateway::user
