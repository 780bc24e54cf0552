/*
 * Assembles one large APIDefinition by assigning literals to its simple fields and calling the
 * Full... builders of the auth, GraphQL, proxy and versions fixtures for its nested records. The
 * function takes no input and no assignment reads an earlier one, so the order of the lines
 * carries no meaning. Many literals are picked to stress an encoder: markup characters, line
 * separators, extreme integers, and empty as opposed to default containers. Replacing them with
 * tamer values would still compile but would test less.
 */
#include "gateway/apidef/testing_full_apidef.h"

namespace norq::gateway::apidef::testing {

APIDefinition FullAPIDefinition() {
  using reflect::Dynamic;
  using reflect::Map;
  using reflect::Slice;
  APIDefinition d;
  d.Id = persistent::model::ObjectIDHex("5e0b1f2a3c4d5e6f70819203");
  d.Name = "Pets <v1> & co";
  d.Expiration = "2030-01-02 15:04";
  // Same moment as the Expiration text above, 15:04 with zero seconds, in UTC; change the two
  // together.
  d.ExpirationTs = base::Time::FromCivil(2030, 1, 2, 15, 4, 0, 0, 0, base::Time::Zone::kUTC, "UTC");
  d.Slug = "pets-v1";
  d.ListenPort = 8443;
  d.Protocol = "https";
  d.EnableProxyProtocol = true;
  d.JsonRpcVersion = "2.0";
  d.ApplicationProtocol = "mcp";
  d.APIID = "0b8e6f7c2d1a4c3e9f001a2b3c4d5e6f";
  // U+2029 is legal inside a JSON string, yet Go's encoder writes it as an escape, so it must not
  // pass through as raw bytes.
  d.OrgID = "org-\u2029-1";
  // Keyless access is on together with the other authentication switches below: the aim is to fill
  // fields, not to model a sensible configuration.
  d.UseKeylessAccess = true;
  d.UseOauth2 = true;
  d.ExternalOAuth = FullExternalOAuth();
  d.UseOpenID = true;
  d.OpenIDOptions = FullOpenIDOptions();
  d.Oauth2Meta = FullOAuthMeta();
  d.Auth = FullAuthConfig("authToken");
  d.AuthConfigs = FullAuthConfigs();
  d.UseBasicAuth = true;
  d.BasicAuth = FullBasicAuthMeta();
  d.UseMutualTLSAuth = true;
  d.ClientCertificates = {"cert-1", "cert-2"};
  d.UpstreamCertificates = {{"*.upstream.example", "cert-up"}, {"ZXhhbXBsZQ==", "cert-b64"}};
  d.UpstreamCertificatesDisabled = true;
  d.PinnedPublicKeys = {{"api.example", "pin-1,pin-2"}};
  d.CertificatePinningDisabled = true;
  d.EnableJWT = true;
  d.UseStandardAuth = true;
  d.UseGoPluginAuth = true;
  d.EnableCoProcessAuth = true;
  d.CustomPluginAuthEnabled = true;
  d.JWTSigningMethod = "rsa";
  d.JWTSource = "https://idp.example/.well-known/jwks.json";
  d.JWTJwksURIs = FullJWKs();
  d.JWTIdentityBaseField = "sub";
  d.JWTClientIDBaseField = "azp";
  d.JWTPolicyFieldName = "pol";
  d.JWTDefaultPolicies = {"default-policy"};
  // 18446744073709551615 fits neither a signed 64-bit integer nor, exactly, a double, so a detour
  // through either type changes it.
  d.JWTIssuedAtValidationSkew = UINT64_MAX;
  d.JWTExpiresAtValidationSkew = 30;
  d.JWTNotBeforeValidationSkew = 0;
  d.JWTSkipKid = true;
  d.Scopes = FullScopes();
  d.IDPClientIDMappingDisabled = true;
  d.JWTScopeToPolicyMapping = {{"admin", "pol-admin"}, {"read", "pol-read"}};
  d.JWTScopeClaimName = "scp";
  d.NotificationsDetails = FullNotificationsManager();
  d.EnableSignatureChecking = true;
  // Go's encoder uses exponent form for magnitudes below 1e-6, and shortens e-07 to e-7, giving
  // -1.5e-7.
  d.HmacAllowedClockSkew = -1.5e-7;
  d.HmacAllowedAlgorithms = {"hmac-sha256", "hmac-sha512"};
  d.RequestSigning = FullRequestSigningMeta();
  d.BaseIdentityProvidedBy = "auth_token";
  d.VersionDefinition = FullVersionDefinition();
  d.VersionData = FullVersionData();
  d.UptimeTests = FullUptimeTests();
  d.Proxy = FullProxyConfig();
  d.DisableRateLimit = true;
  d.DisableQuota = true;
  d.CustomMiddleware = FullMiddlewareSection();
  d.CustomMiddlewareBundle = "bundle-1.zip";
  d.CustomMiddlewareBundleDisabled = true;
  d.CacheOptions = FullCacheOptions();
  d.SessionLifetimeRespectsKeyExpiration = true;
  d.SessionLifetime = -3600;
  d.Active = true;
  d.Internal = true;
  d.AuthProvider = FullAuthProviderMeta();
  d.SessionProvider = FullSessionProviderMeta();
  d.EventHandlers = FullEventHandlerMetaConfig();
  d.EnableBatchRequestSupport = true;
  d.EnableIpWhiteListing = true;
  d.AllowedIPs = {"10.0.0.0/8", "::1"};
  d.EnableIpBlacklisting = true;
  // Deliberately an explicit Empty() rather than an untouched field: Go writes an empty slice as
  // [] but a nil one as null.
  d.BlacklistedIPs = Slice<std::string>::Empty();
  d.IPAccessControlDisabled = true;
  d.DontSetQuotasOnCreate = true;
  d.ExpireAnalyticsAfter = INT64_MAX;
  d.ResponseProcessors = FullResponseProcessors();
  d.CORS = FullCORSConfig();
  d.Domain = "api.example.com";
  d.DomainDisabled = true;
  d.Certificates = {"server-cert"};
  d.DoNotTrack = true;
  d.EnableContextVars = true;
  // Mixes nested objects, lists, text, numbers, a bool and a default Dynamic(), so recursion is
  // covered along with the scalar cases.
  d.ConfigData = {
      {"feature",
       Dynamic::Of(Dynamic::Object{
           {"depth", Dynamic::Of(3.0)}, {"none", Dynamic()}, {"on", Dynamic::Of(true)}})},
      {"list", Dynamic::Of(Dynamic::List{Text("a"), Dynamic::Of(1e21), Dynamic::Of(-0.5),
                                         Dynamic::Of(Dynamic::List::Empty())})},
      {"text", Text("<script>&\u2028")},
  };
  d.ConfigDataDisabled = true;
  d.TagHeaders = {"X-Team", "X-Env"};
  d.GlobalRateLimit = FullGlobalRateLimit();
  d.StripAuthData = true;
  d.EnableDetailedRecording = true;
  d.GraphQL = FullGraphQLConfig();
  d.AnalyticsPlugin = FullAnalyticsPluginConfig();
  d.TagsDisabled = true;
  d.Tags = {"edge", "eu-west"};
  d.IsOAS = true;
  // Marker text: finding it in encoded output means a field that should stay out was written.
  d.VersionName = "never-written";
  d.DetailedTracing = true;
  d.UpstreamAuth = FullUpstreamAuth();
  // Three cases side by side: a filled list, an explicitly empty one and a default-constructed
  // one.
  d.SecurityRequirements = {{"jwt", "hmac"}, Slice<std::string>::Empty(), Slice<std::string>()};
  d.SecurityRequirementScopes = {
      {{"jwt", {"read", "write"}}, {"oauth", Slice<std::string>()}},
      Map<std::string, Slice<std::string>>::Empty(),
  };
  d.ErrorOverrides = FullErrorOverridesMap();
  d.ErrorOverridesDisabled = true;
  return d;
}

}  // namespace norq::gateway::apidef::testing
