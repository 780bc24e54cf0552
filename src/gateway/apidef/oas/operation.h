// Operation: the per-operation settings of the gateway extension, one
// optional block per feature, kept in the middleware's "operations" map
// under the document operation's identifier.
//
// The scope check and token exchange blocks (oauth2_operation.h) have no
// classic counterpart: conversions pass them through unchanged.
//
// Thread-safety: plain values; conversions change the record they are
// given and must not run while another thread reads it.
#pragma once

#include <string>
#include <string_view>

#include "gateway/apidef/oas/internal.h"
#include "gateway/apidef/oas/middleware_transform_headers.h"
#include "gateway/apidef/oas/oauth2_operation.h"
#include "gateway/apidef/oas/operation_allowance.h"
#include "gateway/apidef/oas/operation_cache.h"
#include "gateway/apidef/oas/operation_circuit_breaker.h"
#include "gateway/apidef/oas/operation_enforce_timeout.h"
#include "gateway/apidef/oas/operation_mock_response.h"
#include "gateway/apidef/oas/operation_post_plugin.h"
#include "gateway/apidef/oas/operation_request_size_limit.h"
#include "gateway/apidef/oas/operation_transform.h"
#include "gateway/apidef/oas/operation_validate_request.h"
#include "gateway/apidef/oas/operation_virtual_endpoint.h"
#include "gateway/apidef/oas/track_endpoint.h"
#include "gateway/apidef/oas/upstream_rate_limit.h"
#include "gateway/apidef/oas/url_rewrite.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef {
struct ExtendedPathsSet;
}  // namespace norq::gateway::apidef

namespace norq::openapi3 {
struct Operation;
}  // namespace norq::openapi3

namespace norq::gateway::apidef::oas {

struct VorlExtensionConfigParams;

struct Operation {
  reflect::Ptr<Allowance> Allow;
  reflect::Ptr<Allowance> Block;
  reflect::Ptr<Allowance> IgnoreAuthentication;
  reflect::Ptr<oas::Internal> Internal;
  reflect::Ptr<oas::TransformRequestMethod> TransformRequestMethod;
  reflect::Ptr<TransformBody> TransformRequestBody;
  reflect::Ptr<TransformBody> TransformResponseBody;
  reflect::Ptr<TransformHeaders> TransformRequestHeaders;
  reflect::Ptr<TransformHeaders> TransformResponseHeaders;
  reflect::Ptr<oas::URLRewrite> URLRewrite;
  reflect::Ptr<CachePlugin> Cache;
  reflect::Ptr<oas::EnforceTimeout> EnforceTimeout;
  reflect::Ptr<oas::ValidateRequest> ValidateRequest;
  reflect::Ptr<oas::MockResponse> MockResponse;
  reflect::Ptr<oas::VirtualEndpoint> VirtualEndpoint;
  EndpointPostPlugins PostPlugins;
  reflect::Ptr<oas::CircuitBreaker> CircuitBreaker;
  reflect::Ptr<oas::TrackEndpoint> TrackEndpoint;
  reflect::Ptr<oas::TrackEndpoint> DoNotTrackEndpoint;
  reflect::Ptr<oas::RequestSizeLimit> RequestSizeLimit;
  reflect::Ptr<RateLimitEndpoint> RateLimit;
  reflect::Ptr<OAuth2ScopeCheck> ScopeCheck;
  reflect::Ptr<OAuth2Exchange> Exchange;

  // Appends the operation's classic entries, one per feature it has (a
  // disabled one too), under the given path and method: the entries of
  // extractPathsTo and the request validation and mock response entries.
  // Nothing is reset or sorted; a null ep changes nothing.
  void ExtractToExtendedPaths(apidef::ExtendedPathsSet* ep, std::string_view path,
                              std::string_view method) const;
  // The entries the document's operations give back to a classic
  // definition: every feature but request validation, mock response,
  // scope check and token exchange, which have no classic list entry of
  // their own there.
  void extractPathsTo(apidef::ExtendedPathsSet* ep, std::string_view path,
                      std::string_view method) const;
  // Appends the operation's URL rewrite, when it has one (a disabled one
  // too), to the classic list, under the given path and method.
  void extractURLRewriteTo(apidef::ExtendedPathsSet* ep, std::string_view path,
                           std::string_view method) const;
  // One HardTimeouts entry, when the operation has a time limit.
  void extractEnforceTimeoutTo(apidef::ExtendedPathsSet* ep, std::string_view path,
                               std::string_view method) const;
  // One Virtual entry, when the operation has a virtual endpoint; settles
  // the endpoint's function name (see VirtualEndpoint::ExtractTo).
  void extractVirtualEndpointTo(apidef::ExtendedPathsSet* ep, std::string_view path,
                                std::string_view method) const;

  // The import's defaults for the document operation op: the allow list,
  // request validation and mock response switches of params, each applied
  // only where the operation has something for it.
  void Import(const openapi3::Operation& op, const VorlExtensionConfigParams& params);

 private:
  void extractEntriesTo(apidef::ExtendedPathsSet* ep, std::string_view path,
                        std::string_view method, bool with_validation_and_mock) const;
};
NORQ_RECORD(
    Operation, "oas", (Allow, R"(bson:"allow,omitempty" json:"allow,omitempty")"),
    (Block, R"(bson:"block,omitempty" json:"block,omitempty")"),
    (IgnoreAuthentication,
     R"(bson:"ignoreAuthentication,omitempty" json:"ignoreAuthentication,omitempty")"),
    (Internal, R"(bson:"internal,omitempty" json:"internal,omitempty")"),
    (TransformRequestMethod,
     R"(bson:"transformRequestMethod,omitempty" json:"transformRequestMethod,omitempty")"),
    (TransformRequestBody,
     R"(bson:"transformRequestBody,omitempty" json:"transformRequestBody,omitempty")"),
    (TransformResponseBody,
     R"(bson:"transformResponseBody,omitempty" json:"transformResponseBody,omitempty")"),
    (TransformRequestHeaders,
     R"(bson:"transformRequestHeaders,omitempty" json:"transformRequestHeaders,omitempty")"),
    (TransformResponseHeaders,
     R"(bson:"transformResponseHeaders,omitempty" json:"transformResponseHeaders,omitempty")"),
    (URLRewrite, R"(bson:"urlRewrite,omitempty" json:"urlRewrite,omitempty")"),
    (Cache, R"(bson:"cache,omitempty" json:"cache,omitempty")"),
    (EnforceTimeout, R"(bson:"enforceTimeout,omitempty" json:"enforceTimeout,omitempty")"),
    (ValidateRequest, R"(bson:"validateRequest,omitempty" json:"validateRequest,omitempty")"),
    (MockResponse, R"(bson:"mockResponse,omitempty" json:"mockResponse,omitempty")"),
    (VirtualEndpoint, R"(bson:"virtualEndpoint,omitempty" json:"virtualEndpoint,omitempty")"),
    (PostPlugins, R"(bson:"postPlugins,omitempty" json:"postPlugins,omitempty")"),
    (CircuitBreaker, R"(bson:"circuitBreaker,omitempty" json:"circuitBreaker,omitempty")"),
    (TrackEndpoint, R"(bson:"trackEndpoint,omitempty" json:"trackEndpoint,omitempty")"),
    (DoNotTrackEndpoint,
     R"(bson:"doNotTrackEndpoint,omitempty" json:"doNotTrackEndpoint,omitempty")"),
    (RequestSizeLimit, R"(bson:"requestSizeLimit,omitempty" json:"requestSizeLimit,omitempty")"),
    (RateLimit, R"(bson:"rateLimit,omitempty" json:"rateLimit,omitempty")"),
    (ScopeCheck, R"(bson:"scopeCheck,omitempty" json:"scopeCheck,omitempty")"),
    (Exchange, R"(bson:"exchange,omitempty" json:"exchange,omitempty")"));
NORQ_RECORD_EXTERN(Operation)

// Operation identifier to settings.
struct Operations : reflect::Map<std::string, reflect::Ptr<Operation>> {
  using reflect::Map<std::string, reflect::Ptr<Operation>>::Map;
};
NORQ_NAMED(Operations, "oas", "Operations");

}  // namespace norq::gateway::apidef::oas
