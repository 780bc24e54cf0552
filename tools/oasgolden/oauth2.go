package main

// The vendor OAuth2 scheme record with its scope check, protected-resource
// metadata and token exchange blocks, and the exchange block of an
// operation, as the gateways declare them, and their golden values.

import "time"

type OAuth2 struct {
	Enabled                   bool `bson:"enabled" json:"enabled"`
	AuthSources               `bson:",inline" json:",inline"`
	ScopeCheck                *OAuth2ScopeCheck    `bson:"scopeCheck,omitempty" json:"scopeCheck,omitempty"`
	ProtectedResourceMetadata *OAuth2PRM           `bson:"protectedResourceMetadata,omitempty" json:"protectedResourceMetadata,omitempty"`
	TokenExchange             *OAuth2TokenExchange `bson:"tokenExchange,omitempty" json:"tokenExchange,omitempty"`
}

type OAuth2ScopeCheck struct {
	Enabled     bool     `bson:"enabled" json:"enabled"`
	ClaimNames  []string `bson:"claimNames,omitempty" json:"claimNames,omitempty"`
	Separator   string   `bson:"separator,omitempty" json:"separator,omitempty"`
	ScopeSource string   `bson:"scopeSource,omitempty" json:"scopeSource,omitempty"`
}

type OAuth2PRM struct {
	Enabled              bool     `bson:"enabled" json:"enabled"`
	WellKnownPath        string   `bson:"wellKnownPath,omitempty" json:"wellKnownPath,omitempty"`
	Resource             string   `bson:"resource,omitempty" json:"resource,omitempty"`
	AuthorizationServers []string `bson:"authorizationServers,omitempty" json:"authorizationServers,omitempty"`
	AutoDeriveScopes     *bool    `bson:"autoDeriveScopes,omitempty" json:"autoDeriveScopes,omitempty"`
}

type OAuth2TokenExchange struct {
	Enabled   bool                          `bson:"enabled" json:"enabled"`
	Providers []OAuth2TokenExchangeProvider `bson:"providers,omitempty" json:"providers,omitempty"`
}

type OAuth2TokenExchangeProvider struct {
	Name          string               `bson:"name" json:"name"`
	GrantType     string               `bson:"grantType,omitempty" json:"grantType,omitempty"`
	Issuers       []string             `bson:"issuers,omitempty" json:"issuers,omitempty"`
	TokenEndpoint string               `bson:"tokenEndpoint,omitempty" json:"tokenEndpoint,omitempty"`
	ClientAuth    *OAuth2ClientAuth    `bson:"clientAuth,omitempty" json:"clientAuth,omitempty"`
	DefaultTarget *OAuth2DefaultTarget `bson:"defaultTarget,omitempty" json:"defaultTarget,omitempty"`
	Timeout       ReadableDuration     `bson:"timeout,omitempty" json:"timeout,omitempty"`
	CustomParams  map[string]string    `bson:"customParams,omitempty" json:"customParams,omitempty"`
	Cache         *OAuth2ExchangeCache `bson:"cache,omitempty" json:"cache,omitempty"`
}

type OAuth2ClientAuth struct {
	Method       string `bson:"method,omitempty" json:"method,omitempty"`
	ClientID     string `bson:"clientId,omitempty" json:"clientId,omitempty"`
	ClientSecret string `bson:"clientSecret,omitempty" json:"clientSecret,omitempty"`
	CertID       string `bson:"certId,omitempty" json:"certId,omitempty"`
}

type OAuth2DefaultTarget struct {
	Audience string   `bson:"audience,omitempty" json:"audience,omitempty"`
	Scopes   []string `bson:"scopes,omitempty" json:"scopes,omitempty"`
}

type OAuth2ExchangeCache struct {
	Enabled      bool             `bson:"enabled" json:"enabled"`
	Mode         string           `bson:"mode,omitempty" json:"mode,omitempty"`
	MaxTimeout   ReadableDuration `bson:"maxTimeout,omitempty" json:"maxTimeout,omitempty"`
	Timeout      ReadableDuration `bson:"timeout,omitempty" json:"timeout,omitempty"`
	SafetyMargin ReadableDuration `bson:"safetyMargin,omitempty" json:"safetyMargin,omitempty"`
}

type OAuth2Exchange struct {
	Enabled  *bool    `bson:"enabled,omitempty" json:"enabled,omitempty"`
	Audience string   `bson:"audience,omitempty" json:"audience,omitempty"`
	Scopes   []string `bson:"scopes,omitempty" json:"scopes,omitempty"`
}

func fullOAuth2ScopeCheck() *OAuth2ScopeCheck {
	return &OAuth2ScopeCheck{Enabled: true, ClaimNames: []string{"scope", "scp"}, Separator: " ",
		ScopeSource: "union"}
}

func fullOAuth2() *OAuth2 {
	return &OAuth2{
		Enabled: true,
		AuthSources: AuthSources{Header: &AuthSource{Enabled: true, Name: "Authorization"},
			Cookie: &AuthSource{Name: "token"}, Query: &AuthSource{Enabled: true, Name: "access_token"}},
		ScopeCheck: fullOAuth2ScopeCheck(),
		ProtectedResourceMetadata: &OAuth2PRM{Enabled: true, WellKnownPath: "/.well-known/prm",
			Resource: "https://api.example/pets", AuthorizationServers: []string{"https://idp.example"},
			AutoDeriveScopes: boolPtr(false)},
		TokenExchange: &OAuth2TokenExchange{Enabled: true, Providers: []OAuth2TokenExchangeProvider{
			{
				Name: "corp", GrantType: "token-exchange",
				Issuers:       []string{"https://issuer.example", "regex:^https://[a-z]+\\.corp\\.example$"},
				TokenEndpoint: "https://idp.example/token?tenant=$vorl_context.headers_X_Tenant",
				ClientAuth: &OAuth2ClientAuth{Method: "client_secret_basic", ClientID: "gw",
					ClientSecret: "s3cr<e>t", CertID: "cert-1"},
				DefaultTarget: &OAuth2DefaultTarget{Audience: "pets", Scopes: []string{"pets:read"}},
				Timeout:       ReadableDuration(1500 * time.Millisecond),
				CustomParams:  map[string]string{"z": "last", "a": "first"},
				Cache: &OAuth2ExchangeCache{Enabled: true, Mode: "derived",
					MaxTimeout: ReadableDuration(time.Hour), Timeout: ReadableDuration(5 * time.Minute),
					SafetyMargin: ReadableDuration(30 * time.Second)},
			},
			{Name: "bearer", GrantType: "jwt-bearer"},
		}},
	}
}

func init() {
	register("gateway/apidef/oas/testdata/oauth2_full.json", fullOAuth2())
	register("gateway/apidef/oas/testdata/oauth2_minimal.json", &OAuth2{})
}
