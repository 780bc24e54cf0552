// GraphQLStats and MCPStats: the gateway's analysis of a GraphQL or MCP
// (JSON-RPC) request, carried with the analytics record but never stored
// with it.
//
// GraphQLStats has no JSON tags, so its JSON keys are its field names.
//
// Thread-safety: plain values.
#pragma once

#include <string>

#include "reflect/describe.h"
#include "reflect/dynamic.h"

namespace norq::analytics {

// The kind of a GraphQL operation; a number in JSON.
enum class GraphQLOperations : reflect::GoInt {
  OperationUnknown = 0,
  OperationQuery = 1,
  OperationMutation = 2,
  OperationSubscription = 3,
};
NORQ_NAMED(GraphQLOperations, "analytics", "GraphQLOperations");

struct GraphError {
  std::string Message;
  // Path elements are strings and numbers.
  reflect::Slice<reflect::Dynamic> Path;
};
NORQ_RECORD(GraphError, "analytics", (Message, R"(json:"message")"), (Path, R"(json:"path")"));
NORQ_RECORD_EXTERN(GraphError)

struct GraphQLStats {
  std::string Variables;
  reflect::Slice<std::string> RootFields;
  reflect::Map<std::string, reflect::Slice<std::string>> Types;
  reflect::Slice<GraphError> Errors;
  GraphQLOperations OperationType{};
  bool HasErrors = false;
  bool IsGraphQL = false;
};
NORQ_RECORD(GraphQLStats, "analytics", (Variables, ""), (RootFields, ""), (Types, ""), (Errors, ""),
            (OperationType, ""), (HasErrors, ""), (IsGraphQL, ""));
NORQ_RECORD_EXTERN(GraphQLStats)

struct MCPStats {
  bool IsMCP = false;
  std::string JSONRPCMethod;
  std::string PrimitiveType;
  std::string PrimitiveName;
};
NORQ_RECORD(MCPStats, "analytics", (IsMCP, R"(json:"is_mcp")"),
            (JSONRPCMethod, R"(json:"jsonrpc_method")"),
            (PrimitiveType, R"(json:"primitive_type")"),
            (PrimitiveName, R"(json:"primitive_name")"));
NORQ_RECORD_EXTERN(MCPStats)

}  // namespace norq::analytics
