// APIDefinition: the classic API definition, a gateway's complete
// description of one API, as the master stores hold it and gateways
// receive it.
//
// The record is stored and forwarded without interpretation: its JSON form
// is exactly what a Go gateway writes for the same definition (keys in
// declaration order, the omit rules of the tags, the nested records' own
// encoders) and its document form what a Go control plane stored. Two keys
// are spelt as stored data has them: the document key of
// JWTIdentityBaseField is "jwt_identit_base_field", and the JSON key of
// DontSetQuotasOnCreate reads "quota".
//
// Thread-safety: a plain value. Nested lists and maps belong to the
// definition; the only shared runtime object inside is the proxy's
// HostList, which locks itself. Operations that rewrite the definition
// must not run while another task uses it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/time.h"
#include "gateway/apidef/analytics_plugin.h"
#include "gateway/apidef/auth.h"
#include "gateway/apidef/cache_options.h"
#include "gateway/apidef/cors.h"
#include "gateway/apidef/error_overrides.h"
#include "gateway/apidef/event_handlers.h"
#include "gateway/apidef/global_rate_limit.h"
#include "gateway/apidef/graphql.h"
#include "gateway/apidef/middleware.h"
#include "gateway/apidef/proxy.h"
#include "gateway/apidef/response_processor.h"
#include "gateway/apidef/upstream_auth.h"
#include "gateway/apidef/uptime_tests.h"
#include "gateway/apidef/versions.h"
#include "persistent/model/object_id.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"

namespace norq::gateway::apidef {

// The authentication kind that supplies a session's identity when several
// are on, e.g. "auth_token", "jwt_claim", "oauth_key"; a plain text.
struct AuthTypeEnum : std::string {
  AuthTypeEnum() = default;
  AuthTypeEnum(std::string s) : std::string(std::move(s)) {}  // NOLINT: a plain text in every form
  AuthTypeEnum(const char* s) : std::string(s) {}             // NOLINT
};
NORQ_NAMED(AuthTypeEnum, "apidef", "AuthTypeEnum");

// The protocol values that mark an MCP (Model Context Protocol) API.
inline constexpr std::string_view kMCPApplicationProtocol = "mcp";
inline constexpr std::string_view kMCPJSONRPCVersion = "2.0";

struct APIDefinition {
  NORQ_RECORD_SPECIAL_MEMBERS(APIDefinition);

  persistent::model::ObjectID Id;
  std::string Name;
  std::string Expiration;
  base::Time ExpirationTs;
  std::string Slug;
  reflect::GoInt ListenPort = 0;
  std::string Protocol;
  bool EnableProxyProtocol = false;
  std::string JsonRpcVersion;
  std::string ApplicationProtocol;
  std::string APIID;
  std::string OrgID;
  bool UseKeylessAccess = false;
  bool UseOauth2 = false;
  apidef::ExternalOAuth ExternalOAuth;
  bool UseOpenID = false;
  apidef::OpenIDOptions OpenIDOptions;
  apidef::OAuthMeta Oauth2Meta;
  apidef::AuthConfig Auth;
  reflect::Map<std::string, apidef::AuthConfig> AuthConfigs;
  bool UseBasicAuth = false;
  apidef::BasicAuthMeta BasicAuth;
  bool UseMutualTLSAuth = false;
  reflect::Slice<std::string> ClientCertificates;
  reflect::Map<std::string, std::string> UpstreamCertificates;
  bool UpstreamCertificatesDisabled = false;
  reflect::Map<std::string, std::string> PinnedPublicKeys;
  bool CertificatePinningDisabled = false;
  bool EnableJWT = false;
  bool UseStandardAuth = false;
  bool UseGoPluginAuth = false;
  bool EnableCoProcessAuth = false;
  bool CustomPluginAuthEnabled = false;
  std::string JWTSigningMethod;
  std::string JWTSource;
  reflect::Slice<apidef::JWK> JWTJwksURIs;
  std::string JWTIdentityBaseField;
  std::string JWTClientIDBaseField;
  std::string JWTPolicyFieldName;
  reflect::Slice<std::string> JWTDefaultPolicies;
  uint64_t JWTIssuedAtValidationSkew = 0;
  uint64_t JWTExpiresAtValidationSkew = 0;
  uint64_t JWTNotBeforeValidationSkew = 0;
  bool JWTSkipKid = false;
  apidef::Scopes Scopes;
  bool IDPClientIDMappingDisabled = false;
  reflect::Map<std::string, std::string> JWTScopeToPolicyMapping;
  std::string JWTScopeClaimName;
  apidef::NotificationsManager NotificationsDetails;
  bool EnableSignatureChecking = false;
  double HmacAllowedClockSkew = 0;
  reflect::Slice<std::string> HmacAllowedAlgorithms;
  apidef::RequestSigningMeta RequestSigning;
  apidef::AuthTypeEnum BaseIdentityProvidedBy;
  apidef::VersionDefinition VersionDefinition;
  apidef::VersionData VersionData;
  apidef::UptimeTests UptimeTests;
  apidef::ProxyConfig Proxy;
  bool DisableRateLimit = false;
  bool DisableQuota = false;
  apidef::MiddlewareSection CustomMiddleware;
  std::string CustomMiddlewareBundle;
  bool CustomMiddlewareBundleDisabled = false;
  apidef::CacheOptions CacheOptions;
  bool SessionLifetimeRespectsKeyExpiration = false;
  int64_t SessionLifetime = 0;
  bool Active = false;
  bool Internal = false;
  apidef::AuthProviderMeta AuthProvider;
  apidef::SessionProviderMeta SessionProvider;
  apidef::EventHandlerMetaConfig EventHandlers;
  bool EnableBatchRequestSupport = false;
  bool EnableIpWhiteListing = false;
  reflect::Slice<std::string> AllowedIPs;
  bool EnableIpBlacklisting = false;
  reflect::Slice<std::string> BlacklistedIPs;
  bool IPAccessControlDisabled = false;
  bool DontSetQuotasOnCreate = false;
  int64_t ExpireAnalyticsAfter = 0;
  reflect::Slice<apidef::ResponseProcessor> ResponseProcessors;
  apidef::CORSConfig CORS;
  std::string Domain;
  bool DomainDisabled = false;
  reflect::Slice<std::string> Certificates;
  bool DoNotTrack = false;
  bool EnableContextVars = false;
  reflect::Map<std::string, reflect::Dynamic> ConfigData;
  bool ConfigDataDisabled = false;
  reflect::Slice<std::string> TagHeaders;
  apidef::GlobalRateLimit GlobalRateLimit;
  bool StripAuthData = false;
  bool EnableDetailedRecording = false;
  apidef::GraphQLConfig GraphQL;
  apidef::AnalyticsPluginConfig AnalyticsPlugin;
  bool TagsDisabled = false;
  reflect::Slice<std::string> Tags;
  bool IsOAS = false;
  std::string VersionName;
  bool DetailedTracing = false;
  apidef::UpstreamAuth UpstreamAuth;
  reflect::Slice<reflect::Slice<std::string>> SecurityRequirements;
  reflect::Slice<reflect::Map<std::string, reflect::Slice<std::string>>> SecurityRequirementScopes;
  apidef::ErrorOverridesMap ErrorOverrides;
  bool ErrorOverridesDisabled = false;

  // GenerateAPIID: APIID becomes a fresh NewHex value.
  void GenerateAPIID();

  // Database encoding and the migrations of definitions written by older
  // gateways (db_encoding.cpp, migrate.cpp). Each rewrites the definition
  // in place; none may run while the definition is shared.
  void EncodeForDB();
  void DecodeFromDB();
  // The child definitions split off by MigrateVersioning, after the other
  // steps; MigrateVersioning's error (steps before it stay applied).
  std::pair<reflect::Slice<APIDefinition>, base::Error> Migrate();
  std::pair<reflect::Slice<APIDefinition>, base::Error> MigrateVersioning();
  void MigrateEndpointMeta();
  void MigrateCachePlugin();
  void MigrateAuthentication();
  void SetDisabledFlags();

  // Identity, MCP and scope queries (api_identity.cpp); free of side
  // effects except SetProtocol and MarkAsMCP.
  std::string ValidListenPath() const;
  std::string GetAPIDomain() const;
  void SetProtocol(std::string transport, std::string application);
  bool IsMCP() const;
  void MarkAsMCP();
  bool IsPairedMCPAdapterProxy() const;
  bool IsMCPManaged() const;
  bool IsChildAPI() const;
  bool IsBaseAPI() const;
  bool IsBaseAPIWithVersioning() const;
  std::string GetScopeClaimName() const;
  reflect::Map<std::string, std::string> GetScopeToPolicyMapping() const;
};
// The description is built in api_definition.cpp: the record has more
// members than one description macro can list.
const reflect::TypeInfo& NorqDescribe(const APIDefinition*);
NORQ_REFLECT_GOFMT_HOOKS(APIDefinition)

// The MCP queries for a definition that may be absent: false for null.
bool IsPairedMCPAdapterProxy(const APIDefinition* def);
bool IsMCPManaged(const APIDefinition* def);

}  // namespace norq::gateway::apidef
