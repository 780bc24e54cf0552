/*
 * Builds two sample values: a GraphQL configuration and a map of error overrides keyed by status
 * pattern. Nested records are filled as locals first and then placed into slices, whereas the
 * engine, proxy, subgraph and supergraph parts are written directly inside the result. Optional
 * parts are held by Ptr and created with Make. Filled entries sit next to default or empty ones,
 * so both forms are encoded in the same document.
 */
#include "gateway/apidef/testing_full_graphql.h"

namespace norq::gateway::apidef::testing {

GraphQLConfig FullGraphQLConfig() {
  using reflect::Ptr;
  using reflect::Slice;
  GraphQLConfig g;
  g.Enabled = true;
  g.ExecutionMode = GraphQLExecutionMode("executionEngine");
  g.Version = GraphQLConfigVersion("3");
  g.Schema = "type Query { user(id: ID!): User } # <b> & \u2028";
  // 10:20:30.1234567 at an offset of 7200 seconds (+02:00), which is 08:20:30.1234567 UTC. The
  // fraction ends in two zero nanosecond digits, which Go's RFC 3339 output drops.
  g.LastSchemaUpdate = Ptr<base::Time>::Make(
      base::Time::FromCivil(2024, 3, 5, 10, 20, 30, 123456700, 7200, base::Time::Zone::kFixed, ""));

  TypeFieldConfiguration tf;
  tf.TypeName = "Query";
  tf.FieldName = "user";
  tf.Mapping = Ptr<MappingConfiguration>::Make(MappingConfiguration{true, "user.id"});
  tf.DataSource.Name = "HTTPJSONDataSource";
  // The spaces and <id> matter: Go compacts a raw message and escapes its markup characters when
  // marshaling, so the stored text is not what comes out.
  tf.DataSource.Config = encoding::json::RawMessage(R"({"url": "http://users/<id>", "n": [1, 2]})");
  // The second element is entirely default, showing how unset members of a list entry are encoded.
  g.TypeFieldConfigurations = Slice<TypeFieldConfiguration>{tf, TypeFieldConfiguration{}};

  g.GraphQLPlayground = GraphQLPlayground{true, "/playground"};

  GraphQLFieldConfig fc;
  fc.TypeName = "User";
  fc.FieldName = "name";
  fc.DisableDefaultMapping = true;
  fc.Path = Slice<std::string>{"profile", "name"};
  g.Engine.FieldConfigs = Slice<GraphQLFieldConfig>{fc};
  GraphQLEngineDataSource ds;
  ds.Kind = GraphQLEngineDataSourceKind("REST");
  ds.Name = "users";
  ds.Internal = true;
  ds.RootFields =
      Slice<GraphQLTypeFields>{GraphQLTypeFields{"Query", Slice<std::string>{"user", "users"}},
                               GraphQLTypeFields{"Mutation", Slice<std::string>::Empty()}};
  // Already compact, in contrast to the raw message of the type field configuration above.
  ds.Config = encoding::json::RawMessage(R"({"method":"GET","headers":{"X-A":"b"}})");
  g.Engine.DataSources = Slice<GraphQLEngineDataSource>{ds};
  g.Engine.GlobalHeaders = Slice<VQKGlobalHeader>{VQKGlobalHeader{"X-Global", "on"}};

  g.Proxy.Features.UseImmutableHeaders = true;
  g.Proxy.AuthHeaders = {{"Authorization", "Bearer t"}, {"X-Key", "k"}};
  g.Proxy.SubscriptionType = SubscriptionType("graphql-transport-ws");
  g.Proxy.SSEUsePost = true;
  g.Proxy.RequestHeaders = {{"X-Req", "1"}};
  g.Proxy.UseResponseExtensions.OnErrorForwarding = true;
  // One entry has a value and a true flag, the other an empty value and a false flag, to cover
  // both ends.
  g.Proxy.RequestHeadersRewrite = {{"X-Old", RequestHeadersRewriteConfig{"new", true}},
                                   {"X-Keep", RequestHeadersRewriteConfig{"", false}}};

  g.Subgraph.SDL = "extend type Query { me: User }";
  // 2023-11-14 22:13:20 UTC, a whole second, so unlike LastSchemaUpdate it has no fraction to
  // print.
  g.Supergraph.UpdatedAt = Ptr<base::Time>::Make(base::Time::Unix(1700000000, 0));
  GraphQLSubgraphEntity sub;
  sub.APIID = "sub-api";
  sub.Name = "accounts";
  sub.URL = "http://accounts:4001/query";
  // The quotes around id belong to the schema text and need escaping again once this becomes a
  // JSON string.
  sub.SDL = "type User @key(fields: \"id\") { id: ID! }";
  sub.Headers = {{"X-Sub", "s"}};
  sub.SubscriptionType = SubscriptionType("sse");
  sub.SSEUsePost = true;
  g.Supergraph.Subgraphs = Slice<GraphQLSubgraphEntity>{sub};
  g.Supergraph.MergedSDL = "type Query { me: User }";
  g.Supergraph.GlobalHeaders = {{"X-Super", "g"}};
  g.Supergraph.DisableQueryBatching = true;

  g.Introspection.Disabled = true;
  return g;
}

ErrorOverridesMap FullErrorOverridesMap() {
  using reflect::Ptr;
  using reflect::Slice;
  ErrorOverride matched;
  // The matcher must exist before the lines below write through the pointer.
  matched.Match = Ptr<ErrorMatcher>::Make();
  matched.Match->Flag = internal::errors::ResponseFlag("URT");
  matched.Match->MessagePattern = "^upstream (timed out|refused)$";
  matched.Match->BodyField = "error.code";
  matched.Match->BodyValue = "E42";
  matched.Response.StatusCode = 504;
  // JSON held as plain text: it is encoded as a string with escaped quotes, not as a nested
  // object.
  matched.Response.Body = R"({"error":"<upstream>"})";
  matched.Response.Message = "Upstream & gone";
  matched.Response.Template = "{{.Message}}";
  matched.Response.Headers = {{"Retry-After", "30"}, {"Content-Type", "application/json"}};

  // Match stays unset here, giving an override without a matcher.
  ErrorOverride plain;
  plain.Response.StatusCode = 500;

  ErrorOverridesMap m;
  // Done before the first insertion, just as a Go map must be made before keys can be stored in
  // it.
  m.MakeEmpty();
  m["5xx"] = Slice<ErrorOverride>{matched, plain};
  m["404"] = Slice<ErrorOverride>::Empty();
  return m;
}

}  // namespace norq::gateway::apidef::testing
