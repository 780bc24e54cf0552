/*
 * Builds the reflection description of APIDefinition, the table that ties each listed member to
 * its document (bson) and JSON keys, and gives definitions a new API id. The field lists expand
 * inside NorqDescribe, which builds the description on its first call and returns that same object
 * afterwards. A key is therefore changed in the lists here, while a member's type and default are
 * changed in the struct. A new member needs both: the struct alone gives it storage but no entry
 * in the description. The lists are undefined after their one use, so nothing further down can
 * expand them.
 */
#include "gateway/apidef/api_definition.h"

#include "gateway/apidef/uuid.h"

namespace norq::gateway::apidef {

// The preprocessor's expansion depth limits one NORQ_RECORD list to fewer
// members than the definition has, so its members are listed in two runs.
#define NORQ_APIDEF_FIELDS_A                                                                        \
  (Id, R"(bson:"_id,omitempty" json:"id,omitempty" velmar:"primaryKey;column:_id")"),               \
      (Name, R"(bson:"name" json:"name")"),                                                         \
      (Expiration, R"(bson:"expiration" json:"expiration,omitempty")"),                             \
      (ExpirationTs, R"(bson:"-" json:"-")"), (Slug, R"(bson:"slug" json:"slug")"),                 \
      (ListenPort, R"(bson:"listen_port" json:"listen_port")"),                                     \
      (Protocol, R"(bson:"protocol" json:"protocol")"),                                             \
      (EnableProxyProtocol, R"(bson:"enable_proxy_protocol" json:"enable_proxy_protocol")"),        \
      (JsonRpcVersion, R"(bson:"json_rpc_version,omitempty" json:"json_rpc_version,omitempty")"),   \
      (ApplicationProtocol,                                                                         \
       R"(bson:"application_protocol,omitempty" json:"application_protocol,omitempty")"),           \
      (APIID, R"(bson:"api_id" json:"api_id")"), (OrgID, R"(bson:"org_id" json:"org_id")"),         \
      (UseKeylessAccess, R"(bson:"use_keyless" json:"use_keyless")"),                               \
      (UseOauth2, R"(bson:"use_oauth2" json:"use_oauth2")"),                                        \
      (ExternalOAuth, R"(bson:"external_oauth" json:"external_oauth")"),                            \
      (UseOpenID, R"(bson:"use_openid" json:"use_openid")"),                                        \
      (OpenIDOptions, R"(bson:"openid_options" json:"openid_options")"),                            \
      (Oauth2Meta, R"(bson:"oauth_meta" json:"oauth_meta")"),                                       \
      (Auth, R"(bson:"auth" json:"auth")"),                                                         \
      (AuthConfigs, R"(bson:"auth_configs" json:"auth_configs")"),                                  \
      (UseBasicAuth, R"(bson:"use_basic_auth" json:"use_basic_auth")"),                             \
      (BasicAuth, R"(bson:"basic_auth" json:"basic_auth")"),                                        \
      (UseMutualTLSAuth, R"(bson:"use_mutual_tls_auth" json:"use_mutual_tls_auth")"),               \
      (ClientCertificates, R"(bson:"client_certificates" json:"client_certificates")"),             \
      (UpstreamCertificates, R"(bson:"upstream_certificates" json:"upstream_certificates")"),       \
      (UpstreamCertificatesDisabled,                                                                \
       R"(bson:"upstream_certificates_disabled" json:"upstream_certificates_disabled,omitempty")"), \
      (PinnedPublicKeys, R"(bson:"pinned_public_keys" json:"pinned_public_keys")"),                 \
      (CertificatePinningDisabled,                                                                  \
       R"(bson:"certificate_pinning_disabled" json:"certificate_pinning_disabled,omitempty")"),     \
      (EnableJWT, R"(bson:"enable_jwt" json:"enable_jwt")"),                                        \
      (UseStandardAuth, R"(bson:"use_standard_auth" json:"use_standard_auth")"),                    \
      (UseGoPluginAuth, R"(bson:"use_go_plugin_auth" json:"use_go_plugin_auth")"),                  \
      (EnableCoProcessAuth, R"(bson:"enable_coprocess_auth" json:"enable_coprocess_auth")"),        \
      (CustomPluginAuthEnabled,                                                                     \
       R"(bson:"custom_plugin_auth_enabled" json:"custom_plugin_auth_enabled")"),                   \
      (JWTSigningMethod, R"(bson:"jwt_signing_method" json:"jwt_signing_method")"),                 \
      (JWTSource, R"(bson:"jwt_source" json:"jwt_source")"),                                        \
      (JWTJwksURIs, R"(bson:"jwt_jwks_uris" json:"jwt_jwks_uris")"),                                \
      (JWTIdentityBaseField, R"(bson:"jwt_identit_base_field" json:"jwt_identity_base_field")"),    \
      (JWTClientIDBaseField, R"(bson:"jwt_client_base_field" json:"jwt_client_base_field")"),       \
      (JWTPolicyFieldName, R"(bson:"jwt_policy_field_name" json:"jwt_policy_field_name")"),         \
      (JWTDefaultPolicies, R"(bson:"jwt_default_policies" json:"jwt_default_policies")"),           \
      (JWTIssuedAtValidationSkew,                                                                   \
       R"(bson:"jwt_issued_at_validation_skew" json:"jwt_issued_at_validation_skew")"),             \
      (JWTExpiresAtValidationSkew,                                                                  \
       R"(bson:"jwt_expires_at_validation_skew" json:"jwt_expires_at_validation_skew")"),           \
      (JWTNotBeforeValidationSkew,                                                                  \
       R"(bson:"jwt_not_before_validation_skew" json:"jwt_not_before_validation_skew")"),           \
      (JWTSkipKid, R"(bson:"jwt_skip_kid" json:"jwt_skip_kid")"),                                   \
      (Scopes, R"(bson:"scopes" json:"scopes,omitempty")"),                                         \
      (IDPClientIDMappingDisabled,                                                                  \
       R"(bson:"idp_client_id_mapping_disabled" json:"idp_client_id_mapping_disabled")"),           \
      (JWTScopeToPolicyMapping,                                                                     \
       R"(bson:"jwt_scope_to_policy_mapping" json:"jwt_scope_to_policy_mapping")"),                 \
      (JWTScopeClaimName, R"(bson:"jwt_scope_claim_name" json:"jwt_scope_claim_name")"),            \
      (NotificationsDetails, R"(bson:"notifications" json:"notifications")"),                       \
      (EnableSignatureChecking,                                                                     \
       R"(bson:"enable_signature_checking" json:"enable_signature_checking")"),                     \
      (HmacAllowedClockSkew, R"(bson:"hmac_allowed_clock_skew" json:"hmac_allowed_clock_skew")"),   \
      (HmacAllowedAlgorithms, R"(bson:"hmac_allowed_algorithms" json:"hmac_allowed_algorithms")")
// Continues the first run where it stops: HmacAllowedAlgorithms ends that one and RequestSigning
// starts this one, as in the struct. No document tag in this run has omitempty, though several
// JSON tags do, so with TagsDisabled false the JSON has no "tags_disabled" while the document
// still holds it as false. On AnalyticsPlugin omitempty drops nothing, since Go never counts a
// struct as empty; an unset plug-in is still written as {}. VersionName has "-" in both tags and
// so appears in neither form: its value is lost when a definition is written and read back.
#define NORQ_APIDEF_FIELDS_B                                                                                                \
  (RequestSigning, R"(bson:"request_signing" json:"request_signing")"),                                                     \
      (BaseIdentityProvidedBy,                                                                                              \
       R"(bson:"base_identity_provided_by" json:"base_identity_provided_by")"),                                             \
      (VersionDefinition, R"(bson:"definition" json:"definition")"),                                                        \
      (VersionData, R"(bson:"version_data" json:"version_data")"),                                                          \
      (UptimeTests, R"(bson:"uptime_tests" json:"uptime_tests")"),                                                          \
      (Proxy, R"(bson:"proxy" json:"proxy")"),                                                                              \
      (DisableRateLimit, R"(bson:"disable_rate_limit" json:"disable_rate_limit")"),                                         \
      (DisableQuota, R"(bson:"disable_quota" json:"disable_quota")"),                                                       \
      (CustomMiddleware, R"(bson:"custom_middleware" json:"custom_middleware")"),                                           \
      (CustomMiddlewareBundle,                                                                                              \
       R"(bson:"custom_middleware_bundle" json:"custom_middleware_bundle")"),                                               \
      (CustomMiddlewareBundleDisabled,                                                                                      \
       R"(bson:"custom_middleware_bundle_disabled" json:"custom_middleware_bundle_disabled")"),                             \
      (CacheOptions, R"(bson:"cache_options" json:"cache_options")"),                                                       \
      (SessionLifetimeRespectsKeyExpiration,                                                                                \
       R"(bson:"session_lifetime_respects_key_expiration" json:"session_lifetime_respects_key_expiration,omitempty")"),     \
      (SessionLifetime, R"(bson:"session_lifetime" json:"session_lifetime")"),                                              \
      (Active, R"(bson:"active" json:"active")"),                                                                           \
      (Internal, R"(bson:"internal" json:"internal")"),                                                                     \
      (AuthProvider, R"(bson:"auth_provider" json:"auth_provider")"),                                                       \
      (SessionProvider, R"(bson:"session_provider" json:"session_provider")"),                                              \
      (EventHandlers, R"(bson:"event_handlers" json:"event_handlers")"),                                                    \
      (EnableBatchRequestSupport,                                                                                           \
       R"(bson:"enable_batch_request_support" json:"enable_batch_request_support")"),                                       \
      (EnableIpWhiteListing,                                                                                                \
       R"(bson:"enable_ip_whitelisting" json:"enable_ip_whitelisting" mapstructure:"enable_ip_whitelisting")"),             \
      (AllowedIPs, R"(bson:"allowed_ips" json:"allowed_ips" mapstructure:"allowed_ips")"),                                  \
      (EnableIpBlacklisting,                                                                                                \
       R"(bson:"enable_ip_blacklisting" json:"enable_ip_blacklisting" mapstructure:"enable_ip_blacklisting")"),             \
      (BlacklistedIPs,                                                                                                      \
       R"(bson:"blacklisted_ips" json:"blacklisted_ips" mapstructure:"blacklisted_ips")"),                                  \
      (IPAccessControlDisabled,                                                                                             \
       R"(bson:"ip_access_control_disabled" json:"ip_access_control_disabled" mapstructure:"ip_access_control_disabled")"), \
      (DontSetQuotasOnCreate,                                                                                               \
       R"(bson:"dont_set_quota_on_create" json:"dont_set_quota_on_create" mapstructure:"dont_set_quota_on_create")"),       \
      (ExpireAnalyticsAfter,                                                                                                \
       R"(bson:"expire_analytics_after" json:"expire_analytics_after" mapstructure:"expire_analytics_after")"),             \
      (ResponseProcessors, R"(bson:"response_processors" json:"response_processors")"),                                     \
      (CORS, R"(bson:"CORS" json:"CORS")"), (Domain, R"(bson:"domain" json:"domain")"),                                     \
      (DomainDisabled, R"(bson:"domain_disabled" json:"domain_disabled,omitempty")"),                                       \
      (Certificates, R"(bson:"certificates" json:"certificates")"),                                                         \
      (DoNotTrack, R"(bson:"do_not_track" json:"do_not_track")"),                                                           \
      (EnableContextVars, R"(bson:"enable_context_vars" json:"enable_context_vars")"),                                      \
      (ConfigData, R"(bson:"config_data" json:"config_data")"),                                                             \
      (ConfigDataDisabled, R"(bson:"config_data_disabled" json:"config_data_disabled")"),                                   \
      (TagHeaders, R"(bson:"tag_headers" json:"tag_headers")"),                                                             \
      (GlobalRateLimit, R"(bson:"global_rate_limit" json:"global_rate_limit")"),                                            \
      (StripAuthData, R"(bson:"strip_auth_data" json:"strip_auth_data")"),                                                  \
      (EnableDetailedRecording,                                                                                             \
       R"(bson:"enable_detailed_recording" json:"enable_detailed_recording")"),                                             \
      (GraphQL, R"(bson:"graphql" json:"graphql")"),                                                                        \
      (AnalyticsPlugin, R"(bson:"analytics_plugin" json:"analytics_plugin,omitempty")"),                                    \
      (TagsDisabled, R"(bson:"tags_disabled" json:"tags_disabled,omitempty")"),                                             \
      (Tags, R"(bson:"tags" json:"tags")"), (IsOAS, R"(bson:"is_oas" json:"is_oas,omitempty")"),                            \
      (VersionName, R"(bson:"-" json:"-")"),                                                                                \
      (DetailedTracing, R"(bson:"detailed_tracing" json:"detailed_tracing")"),                                              \
      (UpstreamAuth, R"(bson:"upstream_auth" json:"upstream_auth")"),                                                       \
      (SecurityRequirements,                                                                                                \
       R"(bson:"security_requirements" json:"security_requirements,omitempty")"),                                           \
      (SecurityRequirementScopes,                                                                                           \
       R"(bson:"security_requirement_scopes" json:"security_requirement_scopes,omitempty")"),                               \
      (ErrorOverrides, R"(bson:"error_overrides" json:"error_overrides")"),                                                 \
      (ErrorOverridesDisabled,                                                                                              \
       R"(bson:"error_overrides_disabled" json:"error_overrides_disabled")")

// Counterpart of NORQ_RECORD_SPECIAL_MEMBERS inside the struct: the two macros go together, one in
// the class body and one at namespace scope in a single source file. Moving this line into the
// header would repeat it in each file that includes it. Defaulted special members work member by
// member, so a member added to the struct is copied, moved and destroyed without a change here,
// unlike the field lists, which must be extended by hand.
NORQ_RECORD_SPECIAL_MEMBERS_DEFAULT(APIDefinition);

// The parameter serves only to pick the overload by its type: it has no name and is never read, so
// a null APIDefinition pointer is a valid argument and no definition has to exist to get the
// description. Because APIDefinition lives in this namespace, an unqualified call finds the
// function by argument-dependent lookup. The signature must stay the same as the declaration in
// the header. AnalyticsPluginConfig shows the usual way, with NORQ_RECORD in the header and an
// instance line in the source; this record writes out the function by hand so that it can expand
// two lists into one builder.
const reflect::TypeInfo& NorqDescribe(const APIDefinition*) {
  // A function-local static is initialised once, by the first caller; threads that arrive
  // meanwhile wait for it, and later calls only read the pointer, so no lock is needed here. If
  // the initialiser throws, the static counts as not initialised and the next call tries again.
  // The initialiser must not call this function again for APIDefinition, because re-entering the
  // initialisation of a static is undefined behaviour. The two texts are the type name and then
  // the package, the reverse of NORQ_NAMED, which takes the package first; both are plain strings,
  // so a swap would still compile.
  static const reflect::TypeInfo* info = reflect::detail::MakeRecord<APIDefinition>(
      "APIDefinition", "apidef", [](reflect::detail::RecordBuilder<APIDefinition>& norq_b) {
        // The first run must come before the second, since fields are added to norq_b in the order
        // of these lines and JSON keys follow declaration order. In the order used,
        // "hmac_allowed_algorithms" is directly followed by "request_signing"; with the lines
        // swapped, "request_signing" would come ahead of "id" and "name". Each run has a FOR_EACH
        // of its own, because joining them in one call would bring back the depth limit that split
        // them. If either run outgrows that limit, cut it at a member boundary and add a further
        // line here in the same order. The entries need no semicolon after the macro call.
        NORQ_REFLECT_FOR_EACH(NORQ_REFLECT_FIELD, NORQ_APIDEF_FIELDS_A)
        NORQ_REFLECT_FOR_EACH(NORQ_REFLECT_FIELD, NORQ_APIDEF_FIELDS_B)
      });
  // The pointer is dereferenced without a check, so MakeRecord has to return a valid object. It is
  // never reassigned or deleted here, which means each call returns a reference to the same
  // description and a caller may keep that reference instead of asking again.
  return *info;
}

#undef NORQ_APIDEF_FIELDS_A
#undef NORQ_APIDEF_FIELDS_B

// Overwrites APIID without looking at its present value, so a caller that wants to keep an
// existing id must test for it first; a second call replaces the id made by the first. Only APIID
// changes: Id, the key stored as "_id", and OrgID keep their values, and so does anything that
// already refers to the old API id. The new value is not compared with the ids of other
// definitions. NewHex runs before the assignment, so if it throws, the old id is still in place.
// This is a plain write to a string, so no other task may be reading the definition meanwhile.
void APIDefinition::GenerateAPIID() { APIID = NewHex(); }

}  // namespace norq::gateway::apidef
