// OAuth2: the gateway settings of a vendor OAuth2 security scheme (a value
// of the authentication block's "securitySchemes" map): where the access
// token is read, and three optional sub-blocks: a scope check, OAuth 2.0
// Protected Resource Metadata (RFC 9728) and token exchange, by which the
// gateway trades the client's token for another at a provider's token
// endpoint (RFC 8693 token exchange or the RFC 7523 JWT-bearer grant).
//
// A raw scheme object is an OAuth2 scheme when it holds one of the sub-block
// keys (kOAuth2SubBlockKeys); "enabled" and the token sources alone do not
// make one. The record has no counterpart in the classic definition.
//
// The document-level operations (recognition, upkeep, scope derivation,
// validation) are members of OAS (oauth2_scheme.cpp, oauth2_scopes.cpp,
// oauth2_validate.cpp).
//
// Thread-safety: plain values; the queries only read.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "gateway/apidef/oas/auth_source.h"
#include "gateway/apidef/oas/oauth2_operation.h"
#include "gateway/apidef/readable_duration.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef::oas {

// The keys that mark a raw scheme object as an OAuth2 scheme, in the order
// they are tested.
inline constexpr std::array<std::string_view, 3> kOAuth2SubBlockKeys = {
    "scopeCheck", "protectedResourceMetadata", "tokenExchange"};

inline constexpr std::string_view kOAuth2DefaultWellKnownPath =
    ".well-known/oauth-protected-resource";

inline constexpr std::string_view kGrantTypeTokenExchange = "token-exchange";
inline constexpr std::string_view kGrantTypeJWTBearer = "jwt-bearer";

// Protected-resource metadata published for the API.
struct OAuth2PRM {
  bool Enabled = false;
  std::string WellKnownPath;
  std::string Resource;
  reflect::Slice<std::string> AuthorizationServers;
  // Absent means true.
  reflect::Ptr<bool> AutoDeriveScopes;

  // WellKnownPath, or the default path (no leading slash) when it is empty
  // or the block is null.
  static std::string GetWellKnownPath(const OAuth2PRM* prm);
  // False only for a block whose AutoDeriveScopes is present and false.
  static bool IsAutoDeriveScopes(const OAuth2PRM* prm);
  // An enabled block of an MCP API that names neither a resource nor an
  // authorization server.
  static bool IsMirrorMode(const OAuth2PRM* prm, bool isMCP);
};
NORQ_RECORD(OAuth2PRM, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (WellKnownPath, R"(bson:"wellKnownPath,omitempty" json:"wellKnownPath,omitempty")"),
            (Resource, R"(bson:"resource,omitempty" json:"resource,omitempty")"),
            (AuthorizationServers,
             R"(bson:"authorizationServers,omitempty" json:"authorizationServers,omitempty")"),
            (AutoDeriveScopes,
             R"(bson:"autoDeriveScopes,omitempty" json:"autoDeriveScopes,omitempty")"));
NORQ_RECORD_EXTERN(OAuth2PRM)

// How the gateway authenticates to a token endpoint: "client_secret_basic",
// "client_secret_post", "private_key_jwt" (signed with the key of CertID)
// or empty.
struct OAuth2ClientAuth {
  std::string Method;
  std::string ClientID;
  std::string ClientSecret;
  std::string CertID;
};
NORQ_RECORD(OAuth2ClientAuth, "oas", (Method, R"(bson:"method,omitempty" json:"method,omitempty")"),
            (ClientID, R"(bson:"clientId,omitempty" json:"clientId,omitempty")"),
            (ClientSecret, R"(bson:"clientSecret,omitempty" json:"clientSecret,omitempty")"),
            (CertID, R"(bson:"certId,omitempty" json:"certId,omitempty")"));
NORQ_RECORD_EXTERN(OAuth2ClientAuth)

// Audience and scopes asked for when an exchange block gives none.
struct OAuth2DefaultTarget {
  std::string Audience;
  reflect::Slice<std::string> Scopes;
};
NORQ_RECORD(OAuth2DefaultTarget, "oas",
            (Audience, R"(bson:"audience,omitempty" json:"audience,omitempty")"),
            (Scopes, R"(bson:"scopes,omitempty" json:"scopes,omitempty")"));
NORQ_RECORD_EXTERN(OAuth2DefaultTarget)

// Caching of exchanged tokens; Mode is "derived", "static" or empty.
struct OAuth2ExchangeCache {
  bool Enabled = false;
  std::string Mode;
  ReadableDuration MaxTimeout;
  ReadableDuration Timeout;
  ReadableDuration SafetyMargin;
};
NORQ_RECORD(OAuth2ExchangeCache, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Mode, R"(bson:"mode,omitempty" json:"mode,omitempty")"),
            (MaxTimeout, R"(bson:"maxTimeout,omitempty" json:"maxTimeout,omitempty")"),
            (Timeout, R"(bson:"timeout,omitempty" json:"timeout,omitempty")"),
            (SafetyMargin, R"(bson:"safetyMargin,omitempty" json:"safetyMargin,omitempty")"));
NORQ_RECORD_EXTERN(OAuth2ExchangeCache)

struct OAuth2TokenExchangeProvider {
  // Unique within the scheme.
  std::string Name;
  // "token-exchange" (also when empty) or "jwt-bearer".
  std::string GrantType;
  // Literal issuers, or "regex:" followed by an anchored pattern.
  reflect::Slice<std::string> Issuers;
  std::string TokenEndpoint;
  reflect::Ptr<OAuth2ClientAuth> ClientAuth;
  reflect::Ptr<OAuth2DefaultTarget> DefaultTarget;
  ReadableDuration Timeout;
  reflect::Map<std::string, std::string> CustomParams;
  reflect::Ptr<OAuth2ExchangeCache> Cache;

  // A provider (not null) whose grant type is exactly "jwt-bearer".
  static bool IsJWTBearer(const OAuth2TokenExchangeProvider* p);
};
NORQ_RECORD(OAuth2TokenExchangeProvider, "oas", (Name, R"(bson:"name" json:"name")"),
            (GrantType, R"(bson:"grantType,omitempty" json:"grantType,omitempty")"),
            (Issuers, R"(bson:"issuers,omitempty" json:"issuers,omitempty")"),
            (TokenEndpoint, R"(bson:"tokenEndpoint,omitempty" json:"tokenEndpoint,omitempty")"),
            (ClientAuth, R"(bson:"clientAuth,omitempty" json:"clientAuth,omitempty")"),
            (DefaultTarget, R"(bson:"defaultTarget,omitempty" json:"defaultTarget,omitempty")"),
            (Timeout, R"(bson:"timeout,omitempty" json:"timeout,omitempty")"),
            (CustomParams, R"(bson:"customParams,omitempty" json:"customParams,omitempty")"),
            (Cache, R"(bson:"cache,omitempty" json:"cache,omitempty")"));
NORQ_RECORD_EXTERN(OAuth2TokenExchangeProvider)

struct OAuth2TokenExchange {
  bool Enabled = false;
  reflect::Slice<OAuth2TokenExchangeProvider> Providers;
};
NORQ_RECORD(OAuth2TokenExchange, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Providers, R"(bson:"providers,omitempty" json:"providers,omitempty")"));
NORQ_RECORD_EXTERN(OAuth2TokenExchange)

struct OAuth2 {
  bool Enabled = false;
  oas::AuthSources AuthSources;
  reflect::Ptr<OAuth2ScopeCheck> ScopeCheck;
  reflect::Ptr<OAuth2PRM> ProtectedResourceMetadata;
  reflect::Ptr<OAuth2TokenExchange> TokenExchange;

  // A record (not null) that is enabled or holds a sub-block, a disabled
  // one included.
  static bool HasContent(const OAuth2* o);
  static bool IsEmpty(const OAuth2* o) { return !HasContent(o); }
};
NORQ_RECORD(
    OAuth2, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
    (AuthSources, R"(bson:",inline" json:",inline")", Embedded),
    (ScopeCheck, R"(bson:"scopeCheck,omitempty" json:"scopeCheck,omitempty")"),
    (ProtectedResourceMetadata,
     R"(bson:"protectedResourceMetadata,omitempty" json:"protectedResourceMetadata,omitempty")"),
    (TokenExchange, R"(bson:"tokenExchange,omitempty" json:"tokenExchange,omitempty")"));
NORQ_RECORD_EXTERN(OAuth2)

// Whether text is an absolute http or https URL (scheme in any letter
// case) with a host.
bool IsAbsoluteHTTPURL(std::string_view text);

}  // namespace norq::gateway::apidef::oas
