package models

import (
	"errors"
	"math"
	"strconv"
	"time"
)

// ReadableDuration is a duration that the JSON form writes as unit text
// ("1m30s") and reads leniently: text that does not parse reads as 0.
type ReadableDuration time.Duration

var readableUnits = []struct {
	ns   int64
	name string
}{
	{int64(time.Hour), "h"}, {int64(time.Minute), "m"}, {int64(time.Second), "s"},
	{int64(time.Millisecond), "ms"}, {int64(time.Microsecond), "µs"}, {1, "ns"},
}

func formatReadableDuration(ns int64) string {
	if ns == 0 {
		return "0s"
	}
	out := ""
	rest := uint64(ns)
	if ns < 0 {
		out = "-"
		rest = -rest
	}
	for _, u := range readableUnits {
		q := rest / uint64(u.ns)
		rest %= uint64(u.ns)
		if q != 0 {
			out += strconv.FormatUint(q, 10) + u.name
		}
		if rest == 0 {
			break
		}
	}
	return out
}

func (d ReadableDuration) MarshalJSON() ([]byte, error) {
	return []byte(`"` + formatReadableDuration(int64(d)) + `"`), nil
}

func (d *ReadableDuration) UnmarshalJSON(data []byte) error {
	s, err := strconv.Unquote(string(data))
	if err != nil {
		return errors.New("error while parsing duration")
	}
	if s == "" {
		*d = 0
		return nil
	}
	v, err := time.ParseDuration(s)
	if err != nil {
		*d = 0
		return nil
	}
	*d = ReadableDuration(v)
	return nil
}

// APIDefinition is the classic API definition as gateways receive it.
type APIDefinition struct {
	Id                                   ObjectID               `bson:"_id,omitempty" json:"id,omitempty" velmar:"primaryKey;column:_id"`
	Name                                 string                 `bson:"name" json:"name"`
	Expiration                           string                 `bson:"expiration" json:"expiration,omitempty"`
	ExpirationTs                         time.Time              `bson:"-" json:"-"`
	Slug                                 string                 `bson:"slug" json:"slug"`
	ListenPort                           int                    `bson:"listen_port" json:"listen_port"`
	Protocol                             string                 `bson:"protocol" json:"protocol"`
	EnableProxyProtocol                  bool                   `bson:"enable_proxy_protocol" json:"enable_proxy_protocol"`
	JsonRpcVersion                       string                 `bson:"json_rpc_version,omitempty" json:"json_rpc_version,omitempty"`
	ApplicationProtocol                  string                 `bson:"application_protocol,omitempty" json:"application_protocol,omitempty"`
	APIID                                string                 `bson:"api_id" json:"api_id"`
	OrgID                                string                 `bson:"org_id" json:"org_id"`
	UseKeylessAccess                     bool                   `bson:"use_keyless" json:"use_keyless"`
	UseOauth2                            bool                   `bson:"use_oauth2" json:"use_oauth2"`
	ExternalOAuth                        ExternalOAuth          `bson:"external_oauth" json:"external_oauth"`
	UseOpenID                            bool                   `bson:"use_openid" json:"use_openid"`
	OpenIDOptions                        OpenIDOptions          `bson:"openid_options" json:"openid_options"`
	Oauth2Meta                           OAuthMeta              `bson:"oauth_meta" json:"oauth_meta"`
	Auth                                 AuthConfig             `bson:"auth" json:"auth"`
	AuthConfigs                          map[string]AuthConfig  `bson:"auth_configs" json:"auth_configs"`
	UseBasicAuth                         bool                   `bson:"use_basic_auth" json:"use_basic_auth"`
	BasicAuth                            BasicAuthMeta          `bson:"basic_auth" json:"basic_auth"`
	UseMutualTLSAuth                     bool                   `bson:"use_mutual_tls_auth" json:"use_mutual_tls_auth"`
	ClientCertificates                   []string               `bson:"client_certificates" json:"client_certificates"`
	UpstreamCertificates                 map[string]string      `bson:"upstream_certificates" json:"upstream_certificates"`
	UpstreamCertificatesDisabled         bool                   `bson:"upstream_certificates_disabled" json:"upstream_certificates_disabled,omitempty"`
	PinnedPublicKeys                     map[string]string      `bson:"pinned_public_keys" json:"pinned_public_keys"`
	CertificatePinningDisabled           bool                   `bson:"certificate_pinning_disabled" json:"certificate_pinning_disabled,omitempty"`
	EnableJWT                            bool                   `bson:"enable_jwt" json:"enable_jwt"`
	UseStandardAuth                      bool                   `bson:"use_standard_auth" json:"use_standard_auth"`
	UseGoPluginAuth                      bool                   `bson:"use_go_plugin_auth" json:"use_go_plugin_auth"`
	EnableCoProcessAuth                  bool                   `bson:"enable_coprocess_auth" json:"enable_coprocess_auth"`
	CustomPluginAuthEnabled              bool                   `bson:"custom_plugin_auth_enabled" json:"custom_plugin_auth_enabled"`
	JWTSigningMethod                     string                 `bson:"jwt_signing_method" json:"jwt_signing_method"`
	JWTSource                            string                 `bson:"jwt_source" json:"jwt_source"`
	JWTJwksURIs                          []JWK                  `bson:"jwt_jwks_uris" json:"jwt_jwks_uris"`
	JWTIdentityBaseField                 string                 `bson:"jwt_identit_base_field" json:"jwt_identity_base_field"`
	JWTClientIDBaseField                 string                 `bson:"jwt_client_base_field" json:"jwt_client_base_field"`
	JWTPolicyFieldName                   string                 `bson:"jwt_policy_field_name" json:"jwt_policy_field_name"`
	JWTDefaultPolicies                   []string               `bson:"jwt_default_policies" json:"jwt_default_policies"`
	JWTIssuedAtValidationSkew            uint64                 `bson:"jwt_issued_at_validation_skew" json:"jwt_issued_at_validation_skew"`
	JWTExpiresAtValidationSkew           uint64                 `bson:"jwt_expires_at_validation_skew" json:"jwt_expires_at_validation_skew"`
	JWTNotBeforeValidationSkew           uint64                 `bson:"jwt_not_before_validation_skew" json:"jwt_not_before_validation_skew"`
	JWTSkipKid                           bool                   `bson:"jwt_skip_kid" json:"jwt_skip_kid"`
	Scopes                               Scopes                 `bson:"scopes" json:"scopes,omitempty"`
	IDPClientIDMappingDisabled           bool                   `bson:"idp_client_id_mapping_disabled" json:"idp_client_id_mapping_disabled"`
	JWTScopeToPolicyMapping              map[string]string      `bson:"jwt_scope_to_policy_mapping" json:"jwt_scope_to_policy_mapping"`
	JWTScopeClaimName                    string                 `bson:"jwt_scope_claim_name" json:"jwt_scope_claim_name"`
	NotificationsDetails                 NotificationsManager   `bson:"notifications" json:"notifications"`
	EnableSignatureChecking              bool                   `bson:"enable_signature_checking" json:"enable_signature_checking"`
	HmacAllowedClockSkew                 float64                `bson:"hmac_allowed_clock_skew" json:"hmac_allowed_clock_skew"`
	HmacAllowedAlgorithms                []string               `bson:"hmac_allowed_algorithms" json:"hmac_allowed_algorithms"`
	RequestSigning                       RequestSigningMeta     `bson:"request_signing" json:"request_signing"`
	BaseIdentityProvidedBy               AuthTypeEnum           `bson:"base_identity_provided_by" json:"base_identity_provided_by"`
	VersionDefinition                    VersionDefinition      `bson:"definition" json:"definition"`
	VersionData                          VersionData            `bson:"version_data" json:"version_data"`
	UptimeTests                          UptimeTests            `bson:"uptime_tests" json:"uptime_tests"`
	Proxy                                ProxyConfig            `bson:"proxy" json:"proxy"`
	DisableRateLimit                     bool                   `bson:"disable_rate_limit" json:"disable_rate_limit"`
	DisableQuota                         bool                   `bson:"disable_quota" json:"disable_quota"`
	CustomMiddleware                     MiddlewareSection      `bson:"custom_middleware" json:"custom_middleware"`
	CustomMiddlewareBundle               string                 `bson:"custom_middleware_bundle" json:"custom_middleware_bundle"`
	CustomMiddlewareBundleDisabled       bool                   `bson:"custom_middleware_bundle_disabled" json:"custom_middleware_bundle_disabled"`
	CacheOptions                         CacheOptions           `bson:"cache_options" json:"cache_options"`
	SessionLifetimeRespectsKeyExpiration bool                   `bson:"session_lifetime_respects_key_expiration" json:"session_lifetime_respects_key_expiration,omitempty"`
	SessionLifetime                      int64                  `bson:"session_lifetime" json:"session_lifetime"`
	Active                               bool                   `bson:"active" json:"active"`
	Internal                             bool                   `bson:"internal" json:"internal"`
	AuthProvider                         AuthProviderMeta       `bson:"auth_provider" json:"auth_provider"`
	SessionProvider                      SessionProviderMeta    `bson:"session_provider" json:"session_provider"`
	EventHandlers                        EventHandlerMetaConfig `bson:"event_handlers" json:"event_handlers"`
	EnableBatchRequestSupport            bool                   `bson:"enable_batch_request_support" json:"enable_batch_request_support"`
	EnableIpWhiteListing                 bool                   `bson:"enable_ip_whitelisting" json:"enable_ip_whitelisting" mapstructure:"enable_ip_whitelisting"`
	AllowedIPs                           []string               `bson:"allowed_ips" json:"allowed_ips" mapstructure:"allowed_ips"`
	EnableIpBlacklisting                 bool                   `bson:"enable_ip_blacklisting" json:"enable_ip_blacklisting" mapstructure:"enable_ip_blacklisting"`
	BlacklistedIPs                       []string               `bson:"blacklisted_ips" json:"blacklisted_ips" mapstructure:"blacklisted_ips"`
	IPAccessControlDisabled              bool                   `bson:"ip_access_control_disabled" json:"ip_access_control_disabled" mapstructure:"ip_access_control_disabled"`
	DontSetQuotasOnCreate                bool                   `bson:"dont_set_quota_on_create" json:"dont_set_quota_on_create" mapstructure:"dont_set_quota_on_create"`
	ExpireAnalyticsAfter                 int64                  `bson:"expire_analytics_after" json:"expire_analytics_after" mapstructure:"expire_analytics_after"`
	ResponseProcessors                   []ResponseProcessor    `bson:"response_processors" json:"response_processors"`
	CORS                                 CORSConfig             `bson:"CORS" json:"CORS"`
	Domain                               string                 `bson:"domain" json:"domain"`
	DomainDisabled                       bool                   `bson:"domain_disabled" json:"domain_disabled,omitempty"`
	Certificates                         []string               `bson:"certificates" json:"certificates"`
	DoNotTrack                           bool                   `bson:"do_not_track" json:"do_not_track"`
	EnableContextVars                    bool                   `bson:"enable_context_vars" json:"enable_context_vars"`
	ConfigData                           map[string]interface{} `bson:"config_data" json:"config_data"`
	ConfigDataDisabled                   bool                   `bson:"config_data_disabled" json:"config_data_disabled"`
	TagHeaders                           []string               `bson:"tag_headers" json:"tag_headers"`
	GlobalRateLimit                      GlobalRateLimit        `bson:"global_rate_limit" json:"global_rate_limit"`
	StripAuthData                        bool                   `bson:"strip_auth_data" json:"strip_auth_data"`
	EnableDetailedRecording              bool                   `bson:"enable_detailed_recording" json:"enable_detailed_recording"`
	GraphQL                              GraphQLConfig          `bson:"graphql" json:"graphql"`
	AnalyticsPlugin                      AnalyticsPluginConfig  `bson:"analytics_plugin" json:"analytics_plugin,omitempty"`
	TagsDisabled                         bool                   `bson:"tags_disabled" json:"tags_disabled,omitempty"`
	Tags                                 []string               `bson:"tags" json:"tags"`
	IsOAS                                bool                   `bson:"is_oas" json:"is_oas,omitempty"`
	VersionName                          string                 `bson:"-" json:"-"`
	DetailedTracing                      bool                   `bson:"detailed_tracing" json:"detailed_tracing"`
	UpstreamAuth                         UpstreamAuth           `bson:"upstream_auth" json:"upstream_auth"`
	SecurityRequirements                 [][]string             `bson:"security_requirements" json:"security_requirements,omitempty"`
	SecurityRequirementScopes            []map[string][]string  `bson:"security_requirement_scopes" json:"security_requirement_scopes,omitempty"`
	ErrorOverrides                       ErrorOverridesMap      `bson:"error_overrides" json:"error_overrides"`
	ErrorOverridesDisabled               bool                   `bson:"error_overrides_disabled" json:"error_overrides_disabled"`
}

func fullAPIDefinition() APIDefinition {
	return APIDefinition{
		Id:                                   objectIDHex("5e0b1f2a3c4d5e6f70819203"),
		Name:                                 "Pets <v1> & co",
		Expiration:                           "2030-01-02 15:04",
		ExpirationTs:                         time.Date(2030, 1, 2, 15, 4, 0, 0, time.UTC),
		Slug:                                 "pets-v1",
		ListenPort:                           8443,
		Protocol:                             "https",
		EnableProxyProtocol:                  true,
		JsonRpcVersion:                       "2.0",
		ApplicationProtocol:                  "mcp",
		APIID:                                "0b8e6f7c2d1a4c3e9f001a2b3c4d5e6f",
		OrgID:                                "org-\u2029-1",
		UseKeylessAccess:                     true,
		UseOauth2:                            true,
		ExternalOAuth:                        fullExternalOAuth(),
		UseOpenID:                            true,
		OpenIDOptions:                        fullOpenIDOptions(),
		Oauth2Meta:                           fullOAuthMeta(),
		Auth:                                 fullAuthConfig("authToken"),
		AuthConfigs:                          fullAuthConfigs(),
		UseBasicAuth:                         true,
		BasicAuth:                            fullBasicAuthMeta(),
		UseMutualTLSAuth:                     true,
		ClientCertificates:                   []string{"cert-1", "cert-2"},
		UpstreamCertificates:                 map[string]string{"*.upstream.example": "cert-up", "ZXhhbXBsZQ==": "cert-b64"},
		UpstreamCertificatesDisabled:         true,
		PinnedPublicKeys:                     map[string]string{"api.example": "pin-1,pin-2"},
		CertificatePinningDisabled:           true,
		EnableJWT:                            true,
		UseStandardAuth:                      true,
		UseGoPluginAuth:                      true,
		EnableCoProcessAuth:                  true,
		CustomPluginAuthEnabled:              true,
		JWTSigningMethod:                     "rsa",
		JWTSource:                            "https://idp.example/.well-known/jwks.json",
		JWTJwksURIs:                          fullJWKs(),
		JWTIdentityBaseField:                 "sub",
		JWTClientIDBaseField:                 "azp",
		JWTPolicyFieldName:                   "pol",
		JWTDefaultPolicies:                   []string{"default-policy"},
		JWTIssuedAtValidationSkew:            math.MaxUint64,
		JWTExpiresAtValidationSkew:           30,
		JWTNotBeforeValidationSkew:           0,
		JWTSkipKid:                           true,
		Scopes:                               fullScopes(),
		IDPClientIDMappingDisabled:           true,
		JWTScopeToPolicyMapping:              map[string]string{"admin": "pol-admin", "read": "pol-read"},
		JWTScopeClaimName:                    "scp",
		NotificationsDetails:                 fullNotificationsManager(),
		EnableSignatureChecking:              true,
		HmacAllowedClockSkew:                 -1.5e-7,
		HmacAllowedAlgorithms:                []string{"hmac-sha256", "hmac-sha512"},
		RequestSigning:                       fullRequestSigningMeta(),
		BaseIdentityProvidedBy:               "auth_token",
		VersionDefinition:                    fullVersionDefinition(),
		VersionData:                          fullVersionData(),
		UptimeTests:                          fullUptimeTests(),
		Proxy:                                fullProxyConfig(),
		DisableRateLimit:                     true,
		DisableQuota:                         true,
		CustomMiddleware:                     fullMiddlewareSection(),
		CustomMiddlewareBundle:               "bundle-1.zip",
		CustomMiddlewareBundleDisabled:       true,
		CacheOptions:                         fullCacheOptions(),
		SessionLifetimeRespectsKeyExpiration: true,
		SessionLifetime:                      -3600,
		Active:                               true,
		Internal:                             true,
		AuthProvider:                         fullAuthProviderMeta(),
		SessionProvider:                      fullSessionProviderMeta(),
		EventHandlers:                        fullEventHandlerMetaConfig(),
		EnableBatchRequestSupport:            true,
		EnableIpWhiteListing:                 true,
		AllowedIPs:                           []string{"10.0.0.0/8", "::1"},
		EnableIpBlacklisting:                 true,
		BlacklistedIPs:                       []string{},
		IPAccessControlDisabled:              true,
		DontSetQuotasOnCreate:                true,
		ExpireAnalyticsAfter:                 math.MaxInt64,
		ResponseProcessors:                   fullResponseProcessors(),
		CORS:                                 fullCORSConfig(),
		Domain:                               "api.example.com",
		DomainDisabled:                       true,
		Certificates:                         []string{"server-cert"},
		DoNotTrack:                           true,
		EnableContextVars:                    true,
		ConfigData: map[string]interface{}{
			"feature": map[string]interface{}{"depth": 3.0, "none": nil, "on": true},
			"list":    []interface{}{"a", 1e21, -0.5, []interface{}{}},
			"text":    "<script>&\u2028",
		},
		ConfigDataDisabled:        true,
		TagHeaders:                []string{"X-Team", "X-Env"},
		GlobalRateLimit:           fullGlobalRateLimit(),
		StripAuthData:             true,
		EnableDetailedRecording:   true,
		GraphQL:                   fullGraphQLConfig(),
		AnalyticsPlugin:           fullAnalyticsPluginConfig(),
		TagsDisabled:              true,
		Tags:                      []string{"edge", "eu-west"},
		IsOAS:                     true,
		VersionName:               "never-written",
		DetailedTracing:           true,
		UpstreamAuth:              fullUpstreamAuth(),
		SecurityRequirements:      [][]string{{"jwt", "hmac"}, {}, nil},
		SecurityRequirementScopes: []map[string][]string{{"jwt": {"read", "write"}, "oauth": nil}, {}},
		ErrorOverrides:            fullErrorOverridesMap(),
		ErrorOverridesDisabled:    true,
	}
}

// FullAPIDefinition is the fully populated definition of the goldens, for
// the benchmark program.
func FullAPIDefinition() APIDefinition { return fullAPIDefinition() }

// emptyStoredDefinition is a definition whose stored lists were empty
// arrays rather than missing: they are served as [] where a missing list
// is served as null.
func emptyStoredDefinition() APIDefinition {
	return APIDefinition{Tags: []string{}, AllowedIPs: []string{}, ConfigData: map[string]interface{}{}, SecurityRequirements: [][]string{}}
}

// AuthTypeEnum names the authentication kind that supplies the identity.
type AuthTypeEnum string

// readableDurationEdges are the values whose encoding the C++ side must
// match: zero, each unit alone and combined, negatives and the extremes.
var readableDurationEdges = []ReadableDuration{
	0, 1, 999, 1000, 1001000, ReadableDuration(90 * time.Second),
	ReadableDuration(1500 * time.Millisecond), ReadableDuration(time.Hour),
	ReadableDuration(time.Hour + 5*time.Second), ReadableDuration(2 * time.Hour),
	ReadableDuration(-1500 * time.Millisecond), ReadableDuration(-time.Nanosecond),
	ReadableDuration(100000 * time.Hour), ReadableDuration(math.MaxInt64),
	ReadableDuration(-math.MaxInt64),
}

// readableDurationInput is one JSON token given to UnmarshalJSON and what
// Go's strconv.Unquote and time.ParseDuration make of it.
type readableDurationInput struct {
	In  string `json:"in"`
	Ns  int64  `json:"ns"`
	Err string `json:"err"`
}

var readableDurationInputs = []string{
	`""`, `"0"`, `"10s"`, `"1h30m"`, `"1.5h"`, `"-1.5ms"`, `"+5s"`, `".5s"`, `"1."`,
	`"1us"`, `"1µs"`, `"1μs"`, `"3ns"`, `"abc"`, `"5"`, `"1e3s"`, `"1h 30m"`,
	`"9223372036854775807ns"`, `"9223372036854775808ns"`, `"2562047h47m16.854775807s"`,
	`"\u0031s"`, `"\x31s"`, `"\061s"`, `"\/"`, `"a\qb"`, "\"1s\n\"", "`2m`", "`a`b`",
	`'x'`, `'1s'`, `30`, `null`, `"unterminated`, `"`, ``, `true`, `"\uD800"`, `"1s"x`,
}

func decodeReadableDurationInputs() []readableDurationInput {
	out := make([]readableDurationInput, 0, len(readableDurationInputs))
	for _, in := range readableDurationInputs {
		d := ReadableDuration(-7)
		r := readableDurationInput{In: in}
		if err := d.UnmarshalJSON([]byte(in)); err != nil {
			r.Err = err.Error()
		}
		r.Ns = int64(d)
		out = append(out, r)
	}
	return out
}

func init() {
	register("gateway/apidef/testdata/api_definition_full.json", fullAPIDefinition())
	register("gateway/apidef/testdata/api_definition_empty.json", APIDefinition{})
	register("gateway/apidef/testdata/api_definition_empty_lists.json", emptyStoredDefinition())
	register("gateway/apidef/testdata/readable_duration_encode.json", readableDurationEdges)
	register("gateway/apidef/testdata/readable_duration_decode.json", decodeReadableDurationInputs())
}
