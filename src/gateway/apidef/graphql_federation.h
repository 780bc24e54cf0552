// The federation settings of a GraphQL API: its own schema as a subgraph,
// or, as a supergraph, the subgraphs it merges.
//
// Thread-safety: plain values.
#pragma once

#include <string>

#include "base/time.h"
#include "gateway/apidef/graphql_proxy.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef {

struct GraphQLSubgraphConfig {
  std::string SDL;
};
NORQ_RECORD(GraphQLSubgraphConfig, "apidef", (SDL, R"(bson:"sdl" json:"sdl")"));
NORQ_RECORD_EXTERN(GraphQLSubgraphConfig)

struct GraphQLSubgraphEntity {
  std::string APIID;
  std::string Name;
  std::string URL;
  std::string SDL;
  // A map, so a header name can carry only one value per subgraph.
  reflect::Map<std::string, std::string> Headers;
  // Qualified because the member takes the type's own name and would hide it here.
  apidef::SubscriptionType SubscriptionType;
  bool SSEUsePost = false;
};
// Only the JSON tag of subscription_type has omitempty: an empty value vanishes from the JSON,
// while the bson tag does not ask for that.
NORQ_RECORD(GraphQLSubgraphEntity, "apidef", (APIID, R"(bson:"api_id" json:"api_id")"),
            (Name, R"(bson:"name" json:"name")"), (URL, R"(bson:"url" json:"url")"),
            (SDL, R"(bson:"sdl" json:"sdl")"), (Headers, R"(bson:"headers" json:"headers")"),
            (SubscriptionType, R"(bson:"subscription_type" json:"subscription_type,omitempty")"),
            (SSEUsePost, R"(bson:"sse_use_post" json:"sse_use_post")"));
NORQ_RECORD_EXTERN(GraphQLSubgraphEntity)

struct GraphQLSupergraphConfig {
  // Nil when no time was recorded, and then left out of the JSON; the empty golden test relies on
  // that.
  reflect::Ptr<base::Time> UpdatedAt;
  reflect::Slice<GraphQLSubgraphEntity> Subgraphs;
  // Not derived from Subgraphs by this record: editing a subgraph's SDL leaves this text as it
  // was, so code that changes one has to update the other itself.
  std::string MergedSDL;
  reflect::Map<std::string, std::string> GlobalHeaders;
  bool DisableQueryBatching = false;
};
NORQ_RECORD(GraphQLSupergraphConfig, "apidef",
            (UpdatedAt, R"(bson:"updated_at" json:"updated_at,omitempty")"),
            (Subgraphs, R"(bson:"subgraphs" json:"subgraphs")"),
            (MergedSDL, R"(bson:"merged_sdl" json:"merged_sdl")"),
            (GlobalHeaders, R"(bson:"global_headers" json:"global_headers")"),
            (DisableQueryBatching,
             R"(bson:"disable_query_batching" json:"disable_query_batching")"));
NORQ_RECORD_EXTERN(GraphQLSupergraphConfig)

}  // namespace norq::gateway::apidef
