// The settings of a GraphQL API that a gateway proxies to an upstream
// GraphQL server: header handling, subscriptions and response extensions.
//
// Thread-safety: plain values.
#pragma once

#include <string>

#include "reflect/describe.h"

namespace norq::gateway::apidef {

// How subscriptions reach the upstream ("graphql-ws", "sse", ...); carried
// as written.
struct SubscriptionType : std::string {
  using std::string::string;
};
NORQ_NAMED(SubscriptionType, "apidef", "SubscriptionType");

struct GraphQLProxyFeaturesConfig {
  bool UseImmutableHeaders = false;
};
NORQ_RECORD(GraphQLProxyFeaturesConfig, "apidef",
            (UseImmutableHeaders, R"(bson:"use_immutable_headers" json:"use_immutable_headers")"));
NORQ_RECORD_EXTERN(GraphQLProxyFeaturesConfig)

struct GraphQLResponseExtensions {
  bool OnErrorForwarding = false;
};
NORQ_RECORD(GraphQLResponseExtensions, "apidef",
            (OnErrorForwarding, R"(bson:"on_error_forwarding" json:"on_error_forwarding")"));
NORQ_RECORD_EXTERN(GraphQLResponseExtensions)

struct RequestHeadersRewriteConfig {
  // Value and Remove are independent members, and the record accepts both at once without ranking
  // them.
  std::string Value;
  bool Remove = false;
};
NORQ_RECORD(RequestHeadersRewriteConfig, "apidef", (Value, R"(bson:"value" json:"value")"),
            (Remove, R"(bson:"remove" json:"remove")"));
NORQ_RECORD_EXTERN(RequestHeadersRewriteConfig)

struct GraphQLProxyConfig {
  GraphQLProxyFeaturesConfig Features;
  // Nil and empty maps are distinct, and Go's JSON writes them as null and {}.
  reflect::Map<std::string, std::string> AuthHeaders;
  // Qualified because the member takes the type's own name and would hide it here.
  apidef::SubscriptionType SubscriptionType;
  bool SSEUsePost = false;
  reflect::Map<std::string, std::string> RequestHeaders;
  // A nested record held by value, so its key is present in the JSON even when no extension is
  // switched on.
  GraphQLResponseExtensions UseResponseExtensions;
  // One rule per map key; the rule holds no copy of that key, so the key has to travel with it
  // when it is taken out of the map.
  reflect::Map<std::string, RequestHeadersRewriteConfig> RequestHeadersRewrite;
};
// subscription_type is the one key here that can be missing from the JSON, and only when the text
// is empty; nil maps are still written.
NORQ_RECORD(GraphQLProxyConfig, "apidef", (Features, R"(bson:"features" json:"features")"),
            (AuthHeaders, R"(bson:"auth_headers" json:"auth_headers")"),
            (SubscriptionType, R"(bson:"subscription_type" json:"subscription_type,omitempty")"),
            (SSEUsePost, R"(bson:"sse_use_post" json:"sse_use_post")"),
            (RequestHeaders, R"(bson:"request_headers" json:"request_headers")"),
            (UseResponseExtensions,
             R"(bson:"use_response_extensions" json:"use_response_extensions")"),
            (RequestHeadersRewrite,
             R"(bson:"request_headers_rewrite" json:"request_headers_rewrite")"));
NORQ_RECORD_EXTERN(GraphQLProxyConfig)

}  // namespace norq::gateway::apidef
