package models

// The authentication, token, signature, OAuth and upstream-authentication
// records of an API definition, as the gateways declare them.

import "time"

type AccessRequestType string

type AuthorizeRequestType string

type AuthProviderCode string

type SessionProviderCode string

type StorageEngineCode string

type SignatureConfig struct {
	Algorithm        string `bson:"algorithm" json:"algorithm" mapstructure:"algorithm"`
	Header           string `bson:"header" json:"header" mapstructure:"header"`
	UseParam         bool   `bson:"use_param" json:"use_param" mapstructure:"use_param"`
	ParamName        string `bson:"param_name" json:"param_name" mapstructure:"param_name"`
	Secret           string `bson:"secret" json:"secret" mapstructure:"secret"`
	AllowedClockSkew int64  `bson:"allowed_clock_skew" json:"allowed_clock_skew" mapstructure:"allowed_clock_skew"`
	ErrorCode        int    `bson:"error_code" json:"error_code" mapstructure:"error_code"`
	ErrorMessage     string `bson:"error_message" json:"error_message" mapstructure:"error_message"`
}

type AuthConfig struct {
	Name              string          `bson:"name" json:"name" mapstructure:"name"`
	UseParam          bool            `bson:"use_param" json:"use_param" mapstructure:"use_param"`
	ParamName         string          `bson:"param_name" json:"param_name" mapstructure:"param_name"`
	UseCookie         bool            `bson:"use_cookie" json:"use_cookie" mapstructure:"use_cookie"`
	CookieName        string          `bson:"cookie_name" json:"cookie_name" mapstructure:"cookie_name"`
	DisableHeader     bool            `bson:"disable_header" json:"disable_header" mapstructure:"disable_header"`
	AuthHeaderName    string          `bson:"auth_header_name" json:"auth_header_name" mapstructure:"auth_header_name"`
	UseCertificate    bool            `bson:"use_certificate" json:"use_certificate" mapstructure:"use_certificate"`
	ValidateSignature bool            `bson:"validate_signature" json:"validate_signature" mapstructure:"validate_signature"`
	Signature         SignatureConfig `bson:"signature" json:"signature,omitempty" mapstructure:"signature"`
}

type JWTValidation struct {
	Enabled                 bool   `bson:"enabled" json:"enabled"`
	SigningMethod           string `bson:"signing_method" json:"signing_method"`
	Source                  string `bson:"source" json:"source"`
	IssuedAtValidationSkew  uint64 `bson:"issued_at_validation_skew" json:"issued_at_validation_skew"`
	NotBeforeValidationSkew uint64 `bson:"not_before_validation_skew" json:"not_before_validation_skew"`
	ExpiresAtValidationSkew uint64 `bson:"expires_at_validation_skew" json:"expires_at_validation_skew"`
	IdentityBaseField       string `bson:"identity_base_field" json:"identity_base_field"`
}

type IntrospectionCache struct {
	Enabled bool  `bson:"enabled" json:"enabled"`
	Timeout int64 `bson:"timeout" json:"timeout"`
}

type Introspection struct {
	Enabled           bool               `bson:"enabled" json:"enabled"`
	URL               string             `bson:"url" json:"url"`
	ClientID          string             `bson:"client_id" json:"client_id"`
	ClientSecret      string             `bson:"client_secret" json:"client_secret"`
	IdentityBaseField string             `bson:"identity_base_field" json:"identity_base_field"`
	Cache             IntrospectionCache `bson:"cache" json:"cache"`
}

type Provider struct {
	JWT           JWTValidation `bson:"jwt" json:"jwt"`
	Introspection Introspection `bson:"introspection" json:"introspection"`
}

type ExternalOAuth struct {
	Enabled   bool       `bson:"enabled" json:"enabled"`
	Providers []Provider `bson:"providers" json:"providers"`
}

type OIDProviderConfig struct {
	Issuer    string            `bson:"issuer" json:"issuer"`
	ClientIDs map[string]string `bson:"client_ids" json:"client_ids"`
}

type OpenIDOptions struct {
	Providers         []OIDProviderConfig `bson:"providers" json:"providers"`
	SegregateByClient bool                `bson:"segregate_by_client" json:"segregate_by_client"`
}

type JWK struct {
	URL          string           `json:"url"`
	CacheTimeout ReadableDuration `bson:"cache_timeout" json:"cache_timeout"`
}

type ScopeClaim struct {
	ScopeClaimName string            `bson:"scope_claim_name" json:"scope_claim_name,omitempty"`
	ScopeToPolicy  map[string]string `json:"scope_to_policy,omitempty"`
}

type Scopes struct {
	JWT  ScopeClaim `bson:"jwt" json:"jwt,omitempty"`
	OIDC ScopeClaim `bson:"oidc" json:"oidc,omitempty"`
}

type OAuthMeta struct {
	AllowedAccessTypes     []AccessRequestType    `bson:"allowed_access_types" json:"allowed_access_types"`
	AllowedAuthorizeTypes  []AuthorizeRequestType `bson:"allowed_authorize_types" json:"allowed_authorize_types"`
	AuthorizeLoginRedirect string                 `bson:"auth_login_redirect" json:"auth_login_redirect"`
}

type BasicAuthMeta struct {
	DisableCaching     bool   `bson:"disable_caching" json:"disable_caching"`
	CacheTTL           int    `bson:"cache_ttl" json:"cache_ttl"`
	ExtractFromBody    bool   `bson:"extract_from_body" json:"extract_from_body"`
	BodyUserRegexp     string `bson:"body_user_regexp" json:"body_user_regexp"`
	BodyPasswordRegexp string `bson:"body_password_regexp" json:"body_password_regexp"`
}

type NotificationsManager struct {
	SharedSecret      string `bson:"shared_secret" json:"shared_secret"`
	OAuthKeyChangeURL string `bson:"oauth_on_keychange_url" json:"oauth_on_keychange_url"`
}

type RequestSigningMeta struct {
	IsEnabled       bool     `bson:"is_enabled" json:"is_enabled"`
	Secret          string   `bson:"secret" json:"secret"`
	KeyId           string   `bson:"key_id" json:"key_id"`
	Algorithm       string   `bson:"algorithm" json:"algorithm"`
	HeaderList      []string `bson:"header_list" json:"header_list"`
	CertificateId   string   `bson:"certificate_id" json:"certificate_id"`
	SignatureHeader string   `bson:"signature_header" json:"signature_header"`
}

type AuthProviderMeta struct {
	Name          AuthProviderCode       `bson:"name" json:"name"`
	StorageEngine StorageEngineCode      `bson:"storage_engine" json:"storage_engine"`
	Meta          map[string]interface{} `bson:"meta" json:"meta"`
}

type SessionProviderMeta struct {
	Name          SessionProviderCode    `bson:"name" json:"name"`
	StorageEngine StorageEngineCode      `bson:"storage_engine" json:"storage_engine"`
	Meta          map[string]interface{} `bson:"meta" json:"meta"`
}

type AuthSource struct {
	Enabled bool   `bson:"enabled" json:"enabled"`
	Name    string `bson:"name" json:"name"`
}

type UpstreamBasicAuth struct {
	Enabled  bool       `bson:"enabled" json:"enabled,omitempty"`
	Username string     `bson:"username" json:"username"`
	Password string     `bson:"password" json:"password"`
	Header   AuthSource `bson:"header" json:"header"`
}

type ClientAuthData struct {
	ClientID     string `bson:"client_id" json:"client_id"`
	ClientSecret string `bson:"client_secret,omitempty" json:"client_secret,omitempty"`
	Method       string `bson:"method,omitempty" json:"method,omitempty"`
}

type ClientCredentials struct {
	ClientAuthData
	Header        AuthSource  `bson:"header" json:"header"`
	TokenURL      string      `bson:"token_url" json:"token_url"`
	Scopes        []string    `bson:"scopes" json:"scopes,omitempty"`
	ExtraMetadata []string    `bson:"extra_metadata" json:"extra_metadata,omitempty"`
	TokenProvider interface{} `bson:"-" json:"-"`
}

type PasswordAuthentication struct {
	ClientAuthData
	Header        AuthSource  `bson:"header" json:"header"`
	Username      string      `bson:"username" json:"username"`
	Password      string      `bson:"password" json:"password"`
	TokenURL      string      `bson:"token_url" json:"token_url"`
	Scopes        []string    `bson:"scopes" json:"scopes,omitempty"`
	ExtraMetadata []string    `bson:"extra_metadata" json:"extra_metadata,omitempty"`
	Token         interface{} `bson:"-" json:"-"`
}

type UpstreamOAuth struct {
	Enabled                bool                   `bson:"enabled" json:"enabled"`
	AllowedAuthorizeTypes  []string               `bson:"allowed_authorize_types" json:"allowed_authorize_types"`
	ClientCredentials      ClientCredentials      `bson:"client_credentials" json:"client_credentials"`
	PasswordAuthentication PasswordAuthentication `bson:"password,omitempty" json:"password,omitempty"`
}

type UpstreamAuth struct {
	Enabled   bool              `bson:"enabled" json:"enabled"`
	BasicAuth UpstreamBasicAuth `bson:"basic_auth" json:"basic_auth"`
	OAuth     UpstreamOAuth     `bson:"oauth" json:"oauth"`
}

// The fully populated values of the C++ test support
// (src/gateway/apidef/testing_full_auth.h); change both sides together.

func fullAuthConfig(name string) AuthConfig {
	return AuthConfig{
		Name:              name,
		UseParam:          true,
		ParamName:         "key",
		UseCookie:         true,
		CookieName:        "session",
		DisableHeader:     true,
		AuthHeaderName:    "Authorization",
		UseCertificate:    true,
		ValidateSignature: true,
		Signature: SignatureConfig{Algorithm: "hmac-sha512", Header: "X-Signature", UseParam: true, ParamName: "sig",
			Secret: "s3cr3t", AllowedClockSkew: 300, ErrorCode: 401, ErrorMessage: "bad <signature>"},
	}
}

func fullAuthConfigs() map[string]AuthConfig {
	return map[string]AuthConfig{"authToken": fullAuthConfig("authToken"), "jwt": fullAuthConfig("jwt")}
}

func fullExternalOAuth() ExternalOAuth {
	return ExternalOAuth{
		Enabled: true,
		Providers: []Provider{{
			JWT: JWTValidation{Enabled: true, SigningMethod: "rsa", Source: "https://idp.example/jwks",
				IssuedAtValidationSkew: 1, NotBeforeValidationSkew: 2, ExpiresAtValidationSkew: 3, IdentityBaseField: "sub"},
			Introspection: Introspection{Enabled: true, URL: "https://idp.example/introspect", ClientID: "client",
				ClientSecret: "secret", IdentityBaseField: "user", Cache: IntrospectionCache{Enabled: true, Timeout: 60}},
		}},
	}
}

func fullOpenIDOptions() OpenIDOptions {
	return OpenIDOptions{
		Providers:         []OIDProviderConfig{{Issuer: "https://issuer.example", ClientIDs: map[string]string{"Y2xpZW50": "policy-1"}}},
		SegregateByClient: true,
	}
}

func fullOAuthMeta() OAuthMeta {
	return OAuthMeta{
		AllowedAccessTypes:     []AccessRequestType{"authorization_code", "refresh_token"},
		AllowedAuthorizeTypes:  []AuthorizeRequestType{"code", "token"},
		AuthorizeLoginRedirect: "https://login.example/?next=a&b",
	}
}

func fullBasicAuthMeta() BasicAuthMeta {
	return BasicAuthMeta{DisableCaching: true, CacheTTL: 120, ExtractFromBody: true,
		BodyUserRegexp: "<user>(.*)</user>", BodyPasswordRegexp: "<pass>(.*)</pass>"}
}

func fullJWKs() []JWK {
	return []JWK{{URL: "https://idp.example/.well-known/jwks.json", CacheTimeout: ReadableDuration(time.Hour + 5*time.Second)}}
}

func fullScopes() Scopes {
	return Scopes{
		JWT:  ScopeClaim{ScopeClaimName: "scope", ScopeToPolicy: map[string]string{"read": "policy-read"}},
		OIDC: ScopeClaim{ScopeClaimName: "scp", ScopeToPolicy: map[string]string{"write": "policy-write"}},
	}
}

func fullNotificationsManager() NotificationsManager {
	return NotificationsManager{SharedSecret: "shared", OAuthKeyChangeURL: "https://hooks.example/keys"}
}

func fullRequestSigningMeta() RequestSigningMeta {
	return RequestSigningMeta{IsEnabled: true, Secret: "sign-secret", KeyId: "key-1", Algorithm: "hmac-sha256",
		HeaderList: []string{"Date", "X-Id"}, CertificateId: "cert-1", SignatureHeader: "Signature"}
}

func fullAuthProviderMeta() AuthProviderMeta {
	return AuthProviderMeta{Name: "provider", StorageEngine: "redis", Meta: fullAnyMap()}
}

func fullSessionProviderMeta() SessionProviderMeta {
	return SessionProviderMeta{Name: "session", StorageEngine: "redis", Meta: fullAnyMap()}
}

func fullUpstreamAuth() UpstreamAuth {
	return UpstreamAuth{
		Enabled:   true,
		BasicAuth: UpstreamBasicAuth{Enabled: true, Username: "user", Password: "pass", Header: AuthSource{Enabled: true, Name: "X-Basic"}},
		OAuth: UpstreamOAuth{
			Enabled:               true,
			AllowedAuthorizeTypes: []string{"clientCredentials", "password"},
			ClientCredentials: ClientCredentials{
				ClientAuthData: ClientAuthData{ClientID: "cc-id", ClientSecret: "cc-secret", Method: "post"},
				Header:         AuthSource{Enabled: true, Name: "X-CC"},
				TokenURL:       "https://idp.example/token",
				Scopes:         []string{"a", "b"},
				ExtraMetadata:  []string{"instance_url"},
			},
			PasswordAuthentication: PasswordAuthentication{
				ClientAuthData: ClientAuthData{ClientID: "pw-id", ClientSecret: "pw-secret", Method: "basic"},
				Header:         AuthSource{Name: "X-PW"},
				Username:       "alice",
				Password:       "wonder&land",
				TokenURL:       "https://idp.example/token",
				Scopes:         []string{"c"},
				ExtraMetadata:  []string{"id_token"},
			},
		},
	}
}

func init() {
	const dir = "gateway/apidef/testdata/"
	register(dir+"auth_config_full.json", fullAuthConfig("authToken"))
	register(dir+"auth_configs_full.json", fullAuthConfigs())
	register(dir+"external_oauth_full.json", fullExternalOAuth())
	register(dir+"openid_options_full.json", fullOpenIDOptions())
	register(dir+"oauth_meta_full.json", fullOAuthMeta())
	register(dir+"basic_auth_full.json", fullBasicAuthMeta())
	register(dir+"jwks_full.json", fullJWKs())
	register(dir+"scopes_full.json", fullScopes())
	register(dir+"notifications_full.json", fullNotificationsManager())
	register(dir+"request_signing_full.json", fullRequestSigningMeta())
	register(dir+"auth_provider_full.json", fullAuthProviderMeta())
	register(dir+"session_provider_full.json", fullSessionProviderMeta())
	register(dir+"upstream_auth_full.json", fullUpstreamAuth())
	// Edge values: records that are always written although empty, keys
	// left out when empty, and the embedded client data.
	register(dir+"scopes_empty.json", Scopes{})
	register(dir+"upstream_auth_empty.json", UpstreamAuth{})
	register(dir+"jwk_zero_timeout.json", JWK{URL: "https://idp.example/jwks"})
}
