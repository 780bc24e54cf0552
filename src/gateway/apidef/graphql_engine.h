// The GraphQL execution engine's settings of an API definition: field
// configurations, data sources and headers sent to every data source.
//
// Thread-safety: plain values.
#pragma once

#include <string>

#include "encoding/json/raw_message.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef {

// Any text is accepted as a kind; an unknown one is kept and written back as it came.
struct GraphQLEngineDataSourceKind : std::string {
  using std::string::string;
};
NORQ_NAMED(GraphQLEngineDataSourceKind, "apidef", "GraphQLEngineDataSourceKind");

struct GraphQLFieldConfig {
  std::string TypeName;
  std::string FieldName;
  // Off by default, so a definition without the key keeps the default mapping.
  bool DisableDefaultMapping = false;
  // A nil list and an empty one are distinct values, which Go's JSON writes as null and [].
  reflect::Slice<std::string> Path;
};
NORQ_RECORD(GraphQLFieldConfig, "apidef", (TypeName, R"(bson:"type_name" json:"type_name")"),
            (FieldName, R"(bson:"field_name" json:"field_name")"),
            (DisableDefaultMapping,
             R"(bson:"disable_default_mapping" json:"disable_default_mapping")"),
            (Path, R"(bson:"path" json:"path")"));
NORQ_RECORD_EXTERN(GraphQLFieldConfig)

struct GraphQLTypeFields {
  std::string Type;
  reflect::Slice<std::string> Fields;
};
NORQ_RECORD(GraphQLTypeFields, "apidef", (Type, R"(bson:"type" json:"type")"),
            (Fields, R"(bson:"fields" json:"fields")"));
NORQ_RECORD_EXTERN(GraphQLTypeFields)

struct GraphQLEngineDataSource {
  GraphQLEngineDataSourceKind Kind;
  std::string Name;
  bool Internal = false;
  reflect::Slice<GraphQLTypeFields> RootFields;
  // Undecoded JSON text, so this record accepts a config of any shape, whatever Kind says.
  encoding::json::RawMessage Config;
};
NORQ_RECORD(GraphQLEngineDataSource, "apidef", (Kind, R"(bson:"kind" json:"kind")"),
            (Name, R"(bson:"name" json:"name")"), (Internal, R"(bson:"internal" json:"internal")"),
            (RootFields, R"(bson:"root_fields" json:"root_fields")"),
            (Config, R"(bson:"config" json:"config")"));
NORQ_RECORD_EXTERN(GraphQLEngineDataSource)

struct VQKGlobalHeader {
  // Used as a list entry rather than in a map, so order is kept and the same key may occur twice;
  // GraphQLSupergraphConfig, by contrast, holds its global headers in a map with unique keys.
  std::string Key;
  std::string Value;
};
NORQ_RECORD(VQKGlobalHeader, "apidef", (Key, R"(bson:"key" json:"key")"),
            (Value, R"(bson:"value" json:"value")"));
NORQ_RECORD_EXTERN(VQKGlobalHeader)

struct GraphQLEngineConfig {
  reflect::Slice<GraphQLFieldConfig> FieldConfigs;
  reflect::Slice<GraphQLEngineDataSource> DataSources;
  reflect::Slice<VQKGlobalHeader> GlobalHeaders;
};
// None of the three tags has omitempty, so an empty engine section is still written with all its
// keys.
NORQ_RECORD(GraphQLEngineConfig, "apidef",
            (FieldConfigs, R"(bson:"field_configs" json:"field_configs")"),
            (DataSources, R"(bson:"data_sources" json:"data_sources")"),
            (GlobalHeaders, R"(bson:"global_headers" json:"global_headers")"));
NORQ_RECORD_EXTERN(GraphQLEngineConfig)

}  // namespace norq::gateway::apidef
