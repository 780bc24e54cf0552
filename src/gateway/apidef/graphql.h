// GraphQLConfig: the GraphQL settings of an API definition (key "graphql"):
// the schema, how the gateway executes it (proxy only, execution engine,
// federation), field mappings and the playground.
//
// The settings are stored and served as they are; this system never runs a
// GraphQL engine.
//
// Thread-safety: plain values.
#pragma once

#include <string>

#include "base/time.h"
#include "encoding/json/raw_message.h"
#include "gateway/apidef/graphql_engine.h"
#include "gateway/apidef/graphql_federation.h"
#include "gateway/apidef/graphql_proxy.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"

namespace norq::gateway::apidef {

// A text type of its own that accepts any value; nothing here checks it against a list of modes.
// The inherited constructors take a literal, but a std::string object does not convert to it,
// because the copy and move constructors of a base are not inherited.
struct GraphQLExecutionMode : std::string {
  using std::string::string;
};
NORQ_NAMED(GraphQLExecutionMode, "apidef", "GraphQLExecutionMode");

struct GraphQLConfigVersion : std::string {
  using std::string::string;
};
NORQ_NAMED(GraphQLConfigVersion, "apidef", "GraphQLConfigVersion");

struct MappingConfiguration {
  bool Disabled = false;
  std::string Path;
};
NORQ_RECORD(MappingConfiguration, "apidef", (Disabled, R"(bson:"disabled" json:"disabled")"),
            (Path, R"(bson:"path" json:"path")"));
NORQ_RECORD_EXTERN(MappingConfiguration)

struct SourceConfig {
  // Stored under the key "kind", not "name".
  std::string Name;
  // Kept as undecoded JSON text, so the fields inside are not checked when the record is read.
  encoding::json::RawMessage Config;
};
NORQ_RECORD(SourceConfig, "apidef", (Name, R"(bson:"kind" json:"kind")"),
            (Config, R"(bson:"data_source_config" json:"data_source_config")"));
NORQ_RECORD_EXTERN(SourceConfig)

struct TypeFieldConfiguration {
  std::string TypeName;
  std::string FieldName;
  // A nil pointer tells an absent mapping from one that is present with default values; the tag
  // has no omitempty, so the key is written either way.
  reflect::Ptr<MappingConfiguration> Mapping;
  SourceConfig DataSource;
  // The gateway's planner factory for the data source, built when the
  // definition is loaded; opaque here.
  reflect::Dynamic DataSourcePlannerFactory;
};
// The "-" tags keep DataSourcePlannerFactory out of both the stored and the JSON form, so it is
// lost in a round trip and has to be built again after a read.
NORQ_RECORD(TypeFieldConfiguration, "apidef", (TypeName, R"(bson:"type_name" json:"type_name")"),
            (FieldName, R"(bson:"field_name" json:"field_name")"),
            (Mapping, R"(bson:"mapping" json:"mapping")"),
            (DataSource, R"(bson:"data_source" json:"data_source")"),
            (DataSourcePlannerFactory, R"(bson:"-" json:"-")"));
NORQ_RECORD_EXTERN(TypeFieldConfiguration)

struct GraphQLPlayground {
  bool Enabled = false;
  std::string Path;
};
NORQ_RECORD(GraphQLPlayground, "apidef", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Path, R"(bson:"path" json:"path")"));
NORQ_RECORD_EXTERN(GraphQLPlayground)

struct GraphQLIntrospectionConfig {
  // The zero value means not disabled, so a definition without this key reads as having
  // introspection on.
  bool Disabled = false;
};
NORQ_RECORD(GraphQLIntrospectionConfig, "apidef", (Disabled, R"(bson:"disabled" json:"disabled")"));
NORQ_RECORD_EXTERN(GraphQLIntrospectionConfig)

struct GraphQLConfig {
  bool Enabled = false;
  GraphQLExecutionMode ExecutionMode;
  GraphQLConfigVersion Version;
  std::string Schema;
  // Held by pointer because omitempty drops a nil pointer but, under Go's JSON rules, never a
  // struct.
  reflect::Ptr<base::Time> LastSchemaUpdate;
  reflect::Slice<TypeFieldConfiguration> TypeFieldConfigurations;
  // The apidef:: qualifier is needed because the member has the name of its type and would hide it
  // inside the struct.
  apidef::GraphQLPlayground GraphQLPlayground;
  GraphQLEngineConfig Engine;
  GraphQLProxyConfig Proxy;
  GraphQLSubgraphConfig Subgraph;
  GraphQLSupergraphConfig Supergraph;
  GraphQLIntrospectionConfig Introspection;
};
// For last_schema_update only the JSON tag has omitempty; the bson tag does not ask for a nil time
// to be left out.
NORQ_RECORD(GraphQLConfig, "apidef", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (ExecutionMode, R"(bson:"execution_mode" json:"execution_mode")"),
            (Version, R"(bson:"version" json:"version")"),
            (Schema, R"(bson:"schema" json:"schema")"),
            (LastSchemaUpdate, R"(bson:"last_schema_update" json:"last_schema_update,omitempty")"),
            (TypeFieldConfigurations,
             R"(bson:"type_field_configurations" json:"type_field_configurations")"),
            (GraphQLPlayground, R"(bson:"playground" json:"playground")"),
            (Engine, R"(bson:"engine" json:"engine")"), (Proxy, R"(bson:"proxy" json:"proxy")"),
            (Subgraph, R"(bson:"subgraph" json:"subgraph")"),
            (Supergraph, R"(bson:"supergraph" json:"supergraph")"),
            (Introspection, R"(bson:"introspection" json:"introspection")"));
NORQ_RECORD_EXTERN(GraphQLConfig)

}  // namespace norq::gateway::apidef
