// GraphRecord and MCPRecord: the stored views of a GraphQL request and of
// an MCP (JSON-RPC) request, each with the whole analytics record inlined
// (its keys at the top level of the document, its columns prefixed with
// "analytics_").
//
// GraphSQLTableName and MCPSQLTableName are written once by the GraphQL and
// MCP SQL writers during their set-up, before any record of theirs is
// stored, and only read afterwards.
//
// Thread-safety: the records are plain values; see above for the names.
#pragma once

#include <string>

#include "analytics/analytics_record.h"
#include "persistent/model/object_id.h"
#include "reflect/describe.h"

namespace norq::analytics {

extern std::string GraphSQLTableName;
extern std::string MCPSQLTableName;

struct GraphRecord {
  reflect::Map<std::string, reflect::Slice<std::string>> Types;
  analytics::AnalyticsRecord AnalyticsRecord;
  std::string OperationType;
  std::string Variables;
  reflect::Slice<std::string> RootFields;
  reflect::Slice<GraphError> Errors;
  bool HasErrors = false;

  // GraphSQLTableName, else the embedded record's CollectionName, else
  // "vorl_analytics".
  std::string TableName() const;
  // The view has no identifier of its own.
  persistent::model::ObjectID GetObjectID() const { return {}; }
  void SetObjectID(const persistent::model::ObjectID&) {}
};
NORQ_RECORD(GraphRecord, "analytics", (Types, R"(velmar:"types")"),
            (AnalyticsRecord, R"(bson:",inline" velmar:"embedded;embeddedPrefix:analytics_")",
             Embedded),
            (OperationType, R"(velmar:"column:operation_type")"),
            (Variables, R"(velmar:"variables")"), (RootFields, R"(velmar:"root_fields")"),
            (Errors, R"(velmar:"errors")"), (HasErrors, R"(velmar:"has_errors")"));
NORQ_RECORD_EXTERN(GraphRecord)

struct MCPRecord {
  std::string JSONRPCMethod;
  std::string PrimitiveType;
  std::string PrimitiveName;
  analytics::AnalyticsRecord AnalyticsRecord;

  // MCPSQLTableName, else the embedded record's CollectionName, else
  // "vorl_analytics".
  std::string TableName() const;
  persistent::model::ObjectID GetObjectID() const { return {}; }
  void SetObjectID(const persistent::model::ObjectID&) {}
};
NORQ_RECORD(MCPRecord, "analytics", (JSONRPCMethod, R"(velmar:"column:jsonrpc_method")"),
            (PrimitiveType, R"(velmar:"column:primitive_type")"),
            (PrimitiveName, R"(velmar:"column:primitive_name")"),
            (AnalyticsRecord, R"(bson:",inline" velmar:"embedded;embeddedPrefix:analytics_")",
             Embedded));
NORQ_RECORD_EXTERN(MCPRecord)

}  // namespace norq::analytics
