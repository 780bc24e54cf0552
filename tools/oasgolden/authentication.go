package main

import "time"

// The authentication block of the server section, its small records and
// the gateway records of the standard security schemes.

type AuthSources struct {
	Header *AuthSource `bson:"header,omitempty" json:"header,omitempty"`
	Cookie *AuthSource `bson:"cookie,omitempty" json:"cookie,omitempty"`
	Query  *AuthSource `bson:"query,omitempty" json:"query,omitempty"`
}

type SecuritySchemes map[string]interface{}

type Authentication struct {
	Enabled                   bool                        `bson:"enabled" json:"enabled"`
	StripAuthorizationData    bool                        `bson:"stripAuthorizationData,omitempty" json:"stripAuthorizationData,omitempty"`
	BaseIdentityProvider      string                      `bson:"baseIdentityProvider,omitempty" json:"baseIdentityProvider,omitempty"`
	HMAC                      *HMAC                       `bson:"hmac,omitempty" json:"hmac,omitempty"`
	OIDC                      *OIDC                       `bson:"oidc,omitempty" json:"oidc,omitempty"`
	Custom                    *CustomPluginAuthentication `bson:"custom,omitempty" json:"custom,omitempty"`
	SecuritySchemes           SecuritySchemes             `bson:"securitySchemes,omitempty" json:"securitySchemes,omitempty"`
	CustomKeyLifetime         *CustomKeyLifetime          `bson:"customKeyLifetime,omitempty" json:"customKeyLifetime,omitempty"`
	SecurityProcessingMode    string                      `bson:"securityProcessingMode,omitempty" json:"securityProcessingMode,omitempty"`
	Security                  [][]string                  `bson:"security,omitempty" json:"security,omitempty"`
	ProtectedResourceMetadata *ProtectedResourceMetadata  `bson:"protectedResourceMetadata,omitempty" json:"protectedResourceMetadata,omitempty"`
	CertificateAuth           *CertificateAuth            `bson:"certificateAuth,omitempty" json:"certificateAuth,omitempty"`
}

type HMAC struct {
	Enabled           bool `bson:"enabled" json:"enabled"`
	AuthSources       `bson:",inline" json:",inline"`
	AllowedAlgorithms []string `bson:"allowedAlgorithms,omitempty" json:"allowedAlgorithms,omitempty"`
	AllowedClockSkew  float64  `bson:"allowedClockSkew,omitempty" json:"allowedClockSkew,omitempty"`
}

type ClientToPolicy struct {
	ClientID string `bson:"clientId,omitempty" json:"clientId,omitempty"`
	PolicyID string `bson:"policyId,omitempty" json:"policyId,omitempty"`
}

type Provider struct {
	Issuer                string           `bson:"issuer,omitempty" json:"issuer,omitempty"`
	ClientToPolicyMapping []ClientToPolicy `bson:"clientToPolicyMapping,omitempty" json:"clientToPolicyMapping,omitempty"`
}

type ScopeToPolicy struct {
	Scope    string `bson:"scope,omitempty" json:"scope,omitempty"`
	PolicyID string `bson:"policyId,omitempty" json:"policyId,omitempty"`
}

type Scopes struct {
	ClaimName            string          `bson:"claimName,omitempty" json:"claimName,omitempty"`
	Claims               []string        `bson:"claims,omitempty" json:"claims,omitempty"`
	ScopeToPolicyMapping []ScopeToPolicy `bson:"scopeToPolicyMapping,omitempty" json:"scopeToPolicyMapping,omitempty"`
}

type OIDC struct {
	Enabled             bool `bson:"enabled" json:"enabled"`
	AuthSources         `bson:",inline" json:",inline"`
	SegregateByClientId bool       `bson:"segregateByClientId,omitempty" json:"segregateByClientId,omitempty"`
	Providers           []Provider `bson:"providers,omitempty" json:"providers,omitempty"`
	Scopes              *Scopes    `bson:"scopes,omitempty" json:"scopes,omitempty"`
}

type CustomPluginAuthentication struct {
	Enabled     bool                  `bson:"enabled" json:"enabled"`
	Config      *AuthenticationPlugin `bson:"config,omitempty" json:"config,omitempty"`
	AuthSources `bson:",inline" json:",inline"`
}

type AuthenticationPlugin struct {
	Enabled        bool         `bson:"enabled" json:"enabled"`
	FunctionName   string       `bson:"functionName" json:"functionName"`
	Path           string       `bson:"path" json:"path"`
	RawBodyOnly    bool         `bson:"rawBodyOnly,omitempty" json:"rawBodyOnly,omitempty"`
	RequireSession bool         `bson:"requireSession,omitempty" json:"requireSession,omitempty"`
	IDExtractor    *IDExtractor `bson:"idExtractor,omitempty" json:"idExtractor,omitempty"`
}

type IDExtractor struct {
	Enabled bool               `bson:"enabled" json:"enabled"`
	Source  string             `bson:"source" json:"source"`
	With    string             `bson:"with" json:"with"`
	Config  *IDExtractorConfig `bson:"config" json:"config"`
}

type IDExtractorConfig struct {
	HeaderName       string `bson:"headerName,omitempty" json:"headerName,omitempty"`
	FormParamName    string `bson:"formParamName,omitempty" json:"formParamName,omitempty"`
	Regexp           string `bson:"regexp,omitempty" json:"regexp,omitempty"`
	RegexpMatchIndex int    `bson:"regexpMatchIndex,omitempty" json:"regexpMatchIndex,omitempty"`
	XPathExp         string `bson:"xPathExp,omitempty" json:"xPathExp,omitempty"`
}

type CustomKeyLifetime struct {
	Enabled         bool             `bson:"enabled,omitempty" json:"enabled,omitempty"`
	Value           ReadableDuration `bson:"value" json:"value"`
	RespectValidity bool             `bson:"respectValidity,omitempty" json:"respectValidity,omitempty"`
}

type CertificateAuth struct {
	Enabled bool `bson:"enabled" json:"enabled"`
}

type ProtectedResourceMetadata struct {
	Enabled              bool     `bson:"enabled" json:"enabled"`
	WellKnownPath        string   `bson:"wellKnownPath,omitempty" json:"wellKnownPath,omitempty"`
	Resource             string   `bson:"resource,omitempty" json:"resource,omitempty"`
	AuthorizationServers []string `bson:"authorizationServers,omitempty" json:"authorizationServers,omitempty"`
	ScopesSupported      []string `bson:"scopesSupported,omitempty" json:"scopesSupported,omitempty"`
}

type Signature struct {
	Enabled          bool       `bson:"enabled" json:"enabled"`
	Algorithm        string     `bson:"algorithm,omitempty" json:"algorithm,omitempty"`
	Header           string     `bson:"header,omitempty" json:"header,omitempty"`
	Query            AuthSource `bson:"query" json:"query"`
	Secret           string     `bson:"secret,omitempty" json:"secret,omitempty"`
	AllowedClockSkew int64      `bson:"allowedClockSkew,omitempty" json:"allowedClockSkew,omitempty"`
	ErrorCode        int        `bson:"errorCode,omitempty" json:"errorCode,omitempty"`
	ErrorMessage     string     `bson:"errorMessage,omitempty" json:"errorMessage,omitempty"`
}

type Token struct {
	Enabled                 *bool `bson:"enabled" json:"enabled"`
	AuthSources             `bson:",inline" json:",inline"`
	EnableClientCertificate bool       `bson:"enableClientCertificate,omitempty" json:"enableClientCertificate,omitempty"`
	Signature               *Signature `bson:"signatureValidation,omitempty" json:"signatureValidation,omitempty"`
}

type JWK struct {
	URL          string           `bson:"url" json:"url"`
	CacheTimeout ReadableDuration `bson:"cacheTimeout" json:"cacheTimeout"`
}

type JTIValidation struct {
	Enabled bool `bson:"enabled" json:"enabled"`
}

type CustomClaimValidationConfig struct {
	Type          string        `bson:"type" json:"type"`
	AllowedValues []interface{} `bson:"allowedValues,omitempty" json:"allowedValues,omitempty"`
	NonBlocking   bool          `bson:"nonBlocking,omitempty" json:"nonBlocking,omitempty"`
}

type JWT struct {
	Enabled                    bool `bson:"enabled" json:"enabled"`
	AuthSources                `bson:",inline" json:",inline"`
	Source                     string                                 `bson:"source,omitempty" json:"source,omitempty"`
	JwksURIs                   []JWK                                  `bson:"jwksURIs,omitempty" json:"jwksURIs,omitempty"`
	SigningMethod              string                                 `bson:"signingMethod,omitempty" json:"signingMethod,omitempty"`
	IdentityBaseField          string                                 `bson:"identityBaseField,omitempty" json:"identityBaseField,omitempty"`
	SubjectClaims              []string                               `bson:"subjectClaims,omitempty" json:"subjectClaims,omitempty"`
	SkipKid                    bool                                   `bson:"skipKid,omitempty" json:"skipKid,omitempty"`
	PolicyFieldName            string                                 `bson:"policyFieldName,omitempty" json:"policyFieldName,omitempty"`
	BasePolicyClaims           []string                               `bson:"basePolicyClaims,omitempty" json:"basePolicyClaims,omitempty"`
	ClientBaseField            string                                 `bson:"clientBaseField,omitempty" json:"clientBaseField,omitempty"`
	Scopes                     *Scopes                                `bson:"scopes,omitempty" json:"scopes,omitempty"`
	DefaultPolicies            []string                               `bson:"defaultPolicies,omitempty" json:"defaultPolicies,omitempty"`
	IssuedAtValidationSkew     uint64                                 `bson:"issuedAtValidationSkew,omitempty" json:"issuedAtValidationSkew,omitempty"`
	NotBeforeValidationSkew    uint64                                 `bson:"notBeforeValidationSkew,omitempty" json:"notBeforeValidationSkew,omitempty"`
	ExpiresAtValidationSkew    uint64                                 `bson:"expiresAtValidationSkew,omitempty" json:"expiresAtValidationSkew,omitempty"`
	AllowedIssuers             []string                               `bson:"allowedIssuers,omitempty" json:"allowedIssuers,omitempty"`
	AllowedAudiences           []string                               `bson:"allowedAudiences,omitempty" json:"allowedAudiences,omitempty"`
	JTIValidation              JTIValidation                          `bson:"jtiValidation,omitempty" json:"jtiValidation,omitempty"`
	AllowedSubjects            []string                               `bson:"allowedSubjects,omitempty" json:"allowedSubjects,omitempty"`
	IDPClientIDMappingDisabled bool                                   `bson:"idpClientIdMappingDisabled,omitempty" json:"idpClientIdMappingDisabled,omitempty"`
	CustomClaimValidation      map[string]CustomClaimValidationConfig `bson:"customClaimValidation,omitempty" json:"customClaimValidation,omitempty"`
}

type ExtractCredentialsFromBody struct {
	Enabled        bool   `bson:"enabled" json:"enabled"`
	UserRegexp     string `bson:"userRegexp,omitempty" json:"userRegexp,omitempty"`
	PasswordRegexp string `bson:"passwordRegexp,omitempty" json:"passwordRegexp,omitempty"`
}

type Basic struct {
	Enabled                    bool `bson:"enabled" json:"enabled"`
	AuthSources                `bson:",inline" json:",inline"`
	DisableCaching             bool                        `bson:"disableCaching,omitempty" json:"disableCaching,omitempty"`
	CacheTTL                   int                         `bson:"cacheTTL,omitempty" json:"cacheTTL,omitempty"`
	ExtractCredentialsFromBody *ExtractCredentialsFromBody `bson:"extractCredentialsFromBody,omitempty" json:"extractCredentialsFromBody,omitempty"`
}

type Notifications struct {
	SharedSecret   string `bson:"sharedSecret,omitempty" json:"sharedSecret,omitempty"`
	OnKeyChangeURL string `bson:"onKeyChangeUrl,omitempty" json:"onKeyChangeUrl,omitempty"`
}

type OAuth struct {
	Enabled               bool `bson:"enabled" json:"enabled"`
	AuthSources           `bson:",inline" json:",inline"`
	AllowedAuthorizeTypes []string       `bson:"allowedAuthorizeTypes,omitempty" json:"allowedAuthorizeTypes,omitempty"`
	RefreshToken          bool           `bson:"refreshToken,omitempty" json:"refreshToken,omitempty"`
	AuthLoginRedirect     string         `bson:"authLoginRedirect,omitempty" json:"authLoginRedirect,omitempty"`
	Notifications         *Notifications `bson:"notifications,omitempty" json:"notifications,omitempty"`
}

type JWTValidation struct {
	Enabled                 bool   `bson:"enabled" json:"enabled"`
	SigningMethod           string `bson:"signingMethod" json:"signingMethod"`
	Source                  string `bson:"source" json:"source"`
	IdentityBaseField       string `bson:"identityBaseField,omitempty" json:"identityBaseField,omitempty"`
	IssuedAtValidationSkew  uint64 `bson:"issuedAtValidationSkew,omitempty" json:"issuedAtValidationSkew,omitempty"`
	NotBeforeValidationSkew uint64 `bson:"notBeforeValidationSkew,omitempty" json:"notBeforeValidationSkew,omitempty"`
	ExpiresAtValidationSkew uint64 `bson:"expiresAtValidationSkew,omitempty" json:"expiresAtValidationSkew,omitempty"`
}

type IntrospectionCache struct {
	Enabled bool  `bson:"enabled" json:"enabled"`
	Timeout int64 `bson:"timeout" json:"timeout"`
}

type Introspection struct {
	Enabled           bool                `bson:"enabled" json:"enabled"`
	URL               string              `bson:"url" json:"url"`
	ClientID          string              `bson:"clientId" json:"clientId"`
	ClientSecret      string              `bson:"clientSecret" json:"clientSecret"`
	IdentityBaseField string              `bson:"identityBaseField,omitempty" json:"identityBaseField,omitempty"`
	Cache             *IntrospectionCache `bson:"cache,omitempty" json:"cache,omitempty"`
}

type OAuthProvider struct {
	JWT           *JWTValidation `bson:"jwt,omitempty" json:"jwt,omitempty"`
	Introspection *Introspection `bson:"introspection,omitempty" json:"introspection,omitempty"`
}

type ExternalOAuth struct {
	Enabled     bool `bson:"enabled" json:"enabled"`
	AuthSources `bson:",inline" json:",inline"`
	Providers   []OAuthProvider `bson:"providers" json:"providers"`
}

func fullAuthSources(prefix string) AuthSources {
	return AuthSources{
		Header: &AuthSource{Enabled: true, Name: prefix + "-h"},
		Cookie: &AuthSource{Enabled: false, Name: prefix + "-c"},
		Query:  &AuthSource{Enabled: true, Name: prefix + "-q"},
	}
}

// fullAuthentication holds every record of the block and one fully
// populated record of each standard scheme kind; the C++ twin is
// testing::FullAuthentication.
func fullAuthentication() *Authentication {
	yes := true
	return &Authentication{
		Enabled:                true,
		StripAuthorizationData: true,
		BaseIdentityProvider:   "auth_token",
		HMAC: &HMAC{Enabled: true, AuthSources: fullAuthSources("hmac"),
			AllowedAlgorithms: []string{"hmac-sha256"}, AllowedClockSkew: 2.5},
		OIDC: &OIDC{Enabled: true, AuthSources: fullAuthSources("oidc"), SegregateByClientId: true,
			Providers: []Provider{{Issuer: "https://idp", ClientToPolicyMapping: []ClientToPolicy{{ClientID: "c1", PolicyID: "p1"}}}},
			Scopes: &Scopes{ClaimName: "scope", Claims: []string{"scope"},
				ScopeToPolicyMapping: []ScopeToPolicy{{Scope: "read", PolicyID: "p1"}}}},
		Custom: &CustomPluginAuthentication{Enabled: true,
			Config: &AuthenticationPlugin{Enabled: true, FunctionName: "auth", Path: "plugins/auth.so",
				RawBodyOnly: true, RequireSession: true,
				IDExtractor: &IDExtractor{Enabled: true, Source: "header", With: "regex",
					Config: &IDExtractorConfig{HeaderName: "X-Id", FormParamName: "id", Regexp: "[0-9]+",
						RegexpMatchIndex: 1, XPathExp: "//id"}}},
			AuthSources: fullAuthSources("custom")},
		SecuritySchemes: SecuritySchemes{
			"basic": &Basic{Enabled: true, AuthSources: fullAuthSources("basic"), DisableCaching: true, CacheTTL: 60,
				ExtractCredentialsFromBody: &ExtractCredentialsFromBody{Enabled: true, UserRegexp: "u=(.*)", PasswordRegexp: "p=(.*)"}},
			"external": &ExternalOAuth{Enabled: true, AuthSources: fullAuthSources("ext"),
				Providers: []OAuthProvider{
					{JWT: &JWTValidation{Enabled: true, SigningMethod: "rsa", Source: "https://jwks", IdentityBaseField: "sub",
						IssuedAtValidationSkew: 1, NotBeforeValidationSkew: 2, ExpiresAtValidationSkew: 3}},
					{Introspection: &Introspection{Enabled: true, URL: "https://introspect", ClientID: "cid", ClientSecret: "secret",
						IdentityBaseField: "sub", Cache: &IntrospectionCache{Enabled: true, Timeout: 30}}},
				}},
			"jwt": &JWT{Enabled: true, AuthSources: fullAuthSources("jwt"), Source: "https://jwks",
				JwksURIs:      []JWK{{URL: "https://jwks/1", CacheTimeout: ReadableDuration(90 * time.Second)}},
				SigningMethod: "rsa", IdentityBaseField: "sub", SubjectClaims: []string{"sub", "email"}, SkipKid: true,
				PolicyFieldName: "pol", BasePolicyClaims: []string{"pol"}, ClientBaseField: "azp",
				Scopes:          &Scopes{ClaimName: "scp", Claims: []string{"scp"}, ScopeToPolicyMapping: []ScopeToPolicy{{Scope: "w", PolicyID: "p2"}}},
				DefaultPolicies: []string{"p0"}, IssuedAtValidationSkew: 4, NotBeforeValidationSkew: 5, ExpiresAtValidationSkew: 6,
				AllowedIssuers: []string{"iss"}, AllowedAudiences: []string{"aud"}, JTIValidation: JTIValidation{Enabled: true},
				AllowedSubjects: []string{"subj"}, IDPClientIDMappingDisabled: true,
				CustomClaimValidation: map[string]CustomClaimValidationConfig{
					"role": {Type: "one_of", AllowedValues: []interface{}{"admin", 2.0, true}, NonBlocking: true}}},
			"key": &Token{Enabled: &yes, AuthSources: AuthSources{Query: &AuthSource{Enabled: true, Name: "k"}},
				EnableClientCertificate: true,
				Signature: &Signature{Enabled: true, Algorithm: "hmac-sha256", Header: "X-Sig",
					Query: AuthSource{Enabled: true, Name: "sig"}, Secret: "s3", AllowedClockSkew: 10,
					ErrorCode: 401, ErrorMessage: "bad signature"}},
			"oauth": &OAuth{Enabled: true, AuthSources: fullAuthSources("oauth"),
				AllowedAuthorizeTypes: []string{"code", "token"}, RefreshToken: true, AuthLoginRedirect: "https://login",
				Notifications: &Notifications{SharedSecret: "shh", OnKeyChangeURL: "https://notify"}},
			"raw":   map[string]interface{}{"enabled": true, "unknown": "kept"},
			"empty": nil,
		},
		CustomKeyLifetime:      &CustomKeyLifetime{Enabled: true, Value: ReadableDuration(90 * time.Second), RespectValidity: true},
		SecurityProcessingMode: "compliant",
		Security:               [][]string{{"key", "hmac"}, {"jwt"}},
		ProtectedResourceMetadata: &ProtectedResourceMetadata{Enabled: true, WellKnownPath: ".well-known/prm",
			Resource: "https://api", AuthorizationServers: []string{"https://as"}, ScopesSupported: []string{"read"}},
		CertificateAuth: &CertificateAuth{Enabled: true},
	}
}

func init() {
	register("gateway/apidef/oas/testdata/authentication_full.json", fullAuthentication())
	register("gateway/apidef/oas/testdata/authentication_minimal.json", &Authentication{})
	register("gateway/apidef/oas/testdata/token_minimal.json", &Token{})
	register("gateway/apidef/oas/testdata/jwt_minimal.json", &JWT{})
	register("gateway/apidef/oas/testdata/external_oauth_minimal.json", &ExternalOAuth{})
}
