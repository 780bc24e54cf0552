// AccessDefinition: the access rights of a policy or a session on one API:
// allowed versions and URLs, GraphQL types and fields, the API's limits,
// per-endpoint, JSON-RPC-method and MCP-primitive limits and rules.
//
// Thread-safety: plain values.
#pragma once

#include <string>

#include "gateway/user/access_control.h"
#include "gateway/user/endpoints.h"
#include "gateway/user/graphql_type.h"
#include "gateway/user/method_limits.h"
#include "gateway/user/rate_limit.h"
#include "reflect/describe.h"

namespace norq::gateway::user {

// An access spec: a URL pattern and the methods allowed on it.
struct AccessSpec {
  std::string URL;
  reflect::Slice<std::string> Methods;
};
// Neither tag has an omit option, so JSON shows both keys even when the URL or the list is empty.
NORQ_RECORD(AccessSpec, "user", (URL, R"(json:"url" msg:"url")"),
            (Methods, R"(json:"methods" msg:"methods")"));
// Pairs with the NORQ_RECORD_INSTANCE line in access_definition.cpp; the two must be kept
// together.
NORQ_RECORD_EXTERN(AccessSpec)

struct FieldLimits {
  reflect::GoInt MaxQueryDepth = 0;

  // Zero counts as unset, which is what omitzero asks about when a FieldLimits is a member of
  // another record.
  bool IsZero() const { return MaxQueryDepth == 0; }
};
NORQ_RECORD(FieldLimits, "user",
            (MaxQueryDepth, R"(json:"max_query_depth,omitzero" msg:"max_query_depth")"));
NORQ_RECORD_EXTERN(FieldLimits)

struct FieldAccessDefinition {
  std::string TypeName;
  std::string FieldName;
  // With a depth of 0 the whole "limits" key drops out of the JSON, not just the depth inside it.
  FieldLimits Limits;
};
NORQ_RECORD(FieldAccessDefinition, "user",
            (TypeName, R"(json:"type_name,omitzero" msg:"type_name")"),
            (FieldName, R"(json:"field_name,omitzero" msg:"field_name")"),
            (Limits, R"(json:"limits,omitzero" msg:"limits")"));
NORQ_RECORD_EXTERN(FieldAccessDefinition)

struct AccessDefinition {
  std::string APIName;
  std::string APIID;
  // Tagged omitempty, so a nil list and an empty one both leave the key out of the JSON.
  reflect::Slice<std::string> Versions;
  // Carries its own bson tag because its stored key has an underscore; the default key would be
  // the lower-cased field name, as "apiname" is for APIName.
  reflect::Slice<AccessSpec> AllowedURLs;
  reflect::Slice<Type> RestrictedTypes;
  reflect::Slice<Type> AllowedTypes;
  APILimit Limit;
  reflect::Slice<FieldAccessDefinition> FieldAccessRights;
  bool DisableIntrospection = false;
  std::string AllowanceScope;
  // The type is qualified because the member has the same name and would otherwise hide it inside
  // the struct; MCPAccessRights below does the same.
  user::Endpoints Endpoints;
  reflect::Slice<JSONRPCMethodLimit> JSONRPCMethods;
  // Rules by name, separate from JSONRPCMethods above, which holds the limits for each method.
  AccessControlRules JSONRPCMethodsAccessRights;
  reflect::Slice<MCPPrimitiveLimit> MCPPrimitives;
  user::MCPAccessRights MCPAccessRights;
};
// The order of the fields here is the order in which they are encoded, and the BSON tests compare
// whole documents byte for byte, so moving an entry changes the output. Endpoints is the one list
// with omitzero instead of omitempty in its JSON tag: an empty list that is not nil is still
// written, as [].
NORQ_RECORD(
    AccessDefinition, "user", (APIName, R"(json:"api_name,omitzero" msg:"api_name")"),
    (APIID, R"(json:"api_id,omitzero" msg:"api_id")"),
    (Versions, R"(json:"versions,omitempty" msg:"versions")"),
    (AllowedURLs, R"(bson:"allowed_urls" json:"allowed_urls,omitempty" msg:"allowed_urls")"),
    (RestrictedTypes, R"(json:"restricted_types,omitempty" msg:"restricted_types")"),
    (AllowedTypes, R"(json:"allowed_types,omitempty" msg:"allowed_types")"),
    (Limit, R"(json:"limit,omitzero" msg:"limit")"),
    (FieldAccessRights, R"(json:"field_access_rights,omitempty" msg:"field_access_rights")"),
    (DisableIntrospection, R"(json:"disable_introspection,omitzero" msg:"disable_introspection")"),
    (AllowanceScope, R"(json:"allowance_scope,omitzero" msg:"allowance_scope")"),
    (Endpoints, R"(json:"endpoints,omitzero" msg:"endpoints,omitempty")"),
    (JSONRPCMethods, R"(json:"json_rpc_methods,omitempty" msg:"json_rpc_methods")"),
    (JSONRPCMethodsAccessRights,
     R"(json:"json_rpc_methods_access_rights,omitzero" msg:"json_rpc_methods_access_rights")"),
    (MCPPrimitives, R"(json:"mcp_primitives,omitempty" msg:"mcp_primitives")"),
    (MCPAccessRights, R"(json:"mcp_access_rights,omitzero" msg:"mcp_access_rights")"));

}  // namespace norq::gateway::user
