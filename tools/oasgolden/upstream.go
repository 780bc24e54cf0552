package main

// The upstream section of the gateway extension, as the gateways declare
// it, and its golden values.

import (
	"time"

	"norq/tools/gatewaymodels/models"
)

type ReadableDuration = models.ReadableDuration

type Upstream struct {
	URL                   string                 `bson:"url" json:"url"`
	ServiceDiscovery      *ServiceDiscovery      `bson:"serviceDiscovery,omitempty" json:"serviceDiscovery,omitempty"`
	UptimeTests           *UptimeTests           `bson:"uptimeTests,omitempty" json:"uptimeTests,omitempty"`
	MutualTLS             *MutualTLS             `bson:"mutualTLS,omitempty" json:"mutualTLS,omitempty"`
	CertificatePinning    *CertificatePinning    `bson:"certificatePinning,omitempty" json:"certificatePinning,omitempty"`
	RateLimit             *RateLimit             `bson:"rateLimit,omitempty" json:"rateLimit,omitempty"`
	Authentication        *UpstreamAuth          `bson:"authentication,omitempty" json:"authentication,omitempty"`
	LoadBalancing         *LoadBalancing         `bson:"loadBalancing,omitempty" json:"loadBalancing,omitempty"`
	PreserveHostHeader    *PreserveHostHeader    `bson:"preserveHostHeader,omitempty" json:"preserveHostHeader,omitempty"`
	PreserveTrailingSlash *PreserveTrailingSlash `bson:"preserveTrailingSlash,omitempty" json:"preserveTrailingSlash,omitempty"`
	TLSTransport          *TLSTransport          `bson:"tlsTransport,omitempty" json:"tlsTransport,omitempty"`
	Proxy                 *Proxy                 `bson:"proxy,omitempty" json:"proxy,omitempty"`
	EnforceTimeout        *GlobalEnforceTimeout  `bson:"enforceTimeout,omitempty" json:"enforceTimeout,omitempty"`
}

type ServiceDiscovery struct {
	Enabled             bool                   `bson:"enabled" json:"enabled"`
	QueryEndpoint       string                 `bson:"queryEndpoint,omitempty" json:"queryEndpoint,omitempty"`
	DataPath            string                 `bson:"dataPath,omitempty" json:"dataPath,omitempty"`
	UseNestedQuery      bool                   `bson:"useNestedQuery,omitempty" json:"useNestedQuery,omitempty"`
	ParentDataPath      string                 `bson:"parentDataPath,omitempty" json:"parentDataPath,omitempty"`
	PortDataPath        string                 `bson:"portDataPath,omitempty" json:"portDataPath,omitempty"`
	UseTargetList       bool                   `bson:"useTargetList,omitempty" json:"useTargetList,omitempty"`
	CacheTimeout        int64                  `bson:"cacheTimeout,omitempty" json:"cacheTimeout,omitempty"`
	Cache               *ServiceDiscoveryCache `bson:"cache,omitempty" json:"cache,omitempty"`
	TargetPath          string                 `bson:"targetPath,omitempty" json:"targetPath,omitempty"`
	EndpointReturnsList bool                   `bson:"endpointReturnsList,omitempty" json:"endpointReturnsList,omitempty"`
}

type ServiceDiscoveryCache struct {
	Enabled bool  `bson:"enabled" json:"enabled"`
	Timeout int64 `bson:"timeout,omitempty" json:"timeout,omitempty"`
}

type UptimeTests struct {
	Enabled              bool              `bson:"enabled" json:"enabled"`
	ServiceDiscovery     *ServiceDiscovery `bson:"serviceDiscovery,omitempty" json:"serviceDiscovery,omitempty"`
	Tests                []UptimeTest      `bson:"tests,omitempty" json:"tests,omitempty"`
	HostDownRetestPeriod ReadableDuration  `bson:"hostDownRetestPeriod" json:"hostDownRetestPeriod,omitempty"`
	LogRetentionPeriod   ReadableDuration  `bson:"logRetentionPeriod" json:"logRetentionPeriod,omitempty"`
}

type UptimeTest struct {
	CheckURL            string              `bson:"url" json:"url"`
	Timeout             ReadableDuration    `bson:"timeout" json:"timeout,omitempty"`
	Method              string              `bson:"method" json:"method"`
	Headers             map[string]string   `bson:"headers" json:"headers,omitempty"`
	Body                string              `bson:"body" json:"body,omitempty"`
	Commands            []UptimeTestCommand `bson:"commands" json:"commands,omitempty"`
	EnableProxyProtocol bool                `bson:"enableProxyProtocol" json:"enableProxyProtocol"`
}

type UptimeTestCommand struct {
	Name    string `bson:"name" json:"name"`
	Message string `bson:"message" json:"message"`
}

type MutualTLS struct {
	Enabled              bool                  `bson:"enabled" json:"enabled"`
	DomainToCertificates []DomainToCertificate `bson:"domainToCertificateMapping" json:"domainToCertificateMapping"`
}

type DomainToCertificate struct {
	Domain      string `bson:"domain" json:"domain"`
	Certificate string `bson:"certificate" json:"certificate"`
}

type CertificatePinning struct {
	Enabled                   bool             `bson:"enabled" json:"enabled"`
	DomainToPublicKeysMapping PinnedPublicKeys `bson:"domainToPublicKeysMapping" json:"domainToPublicKeysMapping"`
}

type PinnedPublicKeys []PinnedPublicKey

type PinnedPublicKey struct {
	Domain     string   `bson:"domain" json:"domain"`
	PublicKeys []string `bson:"publicKeys" json:"publicKeys"`
}

type RateLimit struct {
	Enabled bool             `bson:"enabled" json:"enabled"`
	Rate    int              `bson:"rate" json:"rate"`
	Per     ReadableDuration `bson:"per" json:"per"`
}

type RateLimitEndpoint RateLimit

type UpstreamAuth struct {
	Enabled        bool                    `bson:"enabled" json:"enabled"`
	BasicAuth      *UpstreamBasicAuth      `bson:"basicAuth,omitempty" json:"basicAuth,omitempty"`
	OAuth          *UpstreamOAuth          `bson:"oauth,omitempty" json:"oauth,omitempty"`
	RequestSigning *UpstreamRequestSigning `bson:"requestSigning,omitempty" json:"requestSigning,omitempty"`
}

type UpstreamBasicAuth struct {
	Enabled  bool        `bson:"enabled" json:"enabled"`
	Header   *AuthSource `bson:"header,omitempty" json:"header,omitempty"`
	Username string      `bson:"username" json:"username"`
	Password string      `bson:"password" json:"password"`
}

type UpstreamOAuth struct {
	Enabled                bool                    `bson:"enabled" json:"enabled"`
	AllowedAuthorizeTypes  []string                `bson:"allowedAuthorizeTypes" json:"allowedAuthorizeTypes"`
	ClientCredentials      *ClientCredentials      `bson:"clientCredentials,omitempty" json:"clientCredentials,omitempty"`
	PasswordAuthentication *PasswordAuthentication `bson:"password,omitempty" json:"password,omitempty"`
}

type ClientAuthData struct {
	ClientID     string `bson:"clientId" json:"clientId"`
	ClientSecret string `bson:"clientSecret,omitempty" json:"clientSecret,omitempty"`
	Method       string `bson:"method,omitempty" json:"method,omitempty"`
}

type ClientCredentials struct {
	ClientAuthData
	Header        *AuthSource `bson:"header" json:"header"`
	TokenURL      string      `bson:"tokenUrl" json:"tokenUrl"`
	Scopes        []string    `bson:"scopes,omitempty" json:"scopes,omitempty"`
	ExtraMetadata []string    `bson:"extraMetadata" json:"extraMetadata,omitempty"`
}

type PasswordAuthentication struct {
	ClientAuthData
	Header        *AuthSource `bson:"header" json:"header"`
	Username      string      `bson:"username" json:"username"`
	Password      string      `bson:"password" json:"password"`
	TokenURL      string      `bson:"tokenUrl" json:"tokenUrl"`
	Scopes        []string    `bson:"scopes" json:"scopes,omitempty"`
	ExtraMetadata []string    `bson:"extraMetadata" json:"extraMetadata,omitempty"`
}

type UpstreamRequestSigning struct {
	Enabled         bool     `bson:"enabled" json:"enabled"`
	SignatureHeader string   `bson:"signatureHeader,omitempty" json:"signatureHeader,omitempty"`
	Algorithm       string   `bson:"algorithm,omitempty" json:"algorithm,omitempty"`
	KeyID           string   `bson:"keyId,omitempty" json:"keyId,omitempty"`
	Headers         []string `bson:"headers,omitempty" json:"headers,omitempty"`
	Secret          string   `bson:"secret,omitempty" json:"secret,omitempty"`
	CertificateID   string   `bson:"certificateId,omitempty" json:"certificateId,omitempty"`
}

type LoadBalancing struct {
	Enabled              bool                  `bson:"enabled" json:"enabled"`
	SkipUnavailableHosts bool                  `bson:"skipUnavailableHosts,omitempty" json:"skipUnavailableHosts,omitempty"`
	Targets              []LoadBalancingTarget `bson:"targets,omitempty" json:"targets,omitempty"`
}

type LoadBalancingTarget struct {
	URL    string `bson:"url" json:"url"`
	Weight int    `bson:"weight" json:"weight"`
}

type PreserveHostHeader struct {
	Enabled bool `bson:"enabled" json:"enabled"`
}

type PreserveTrailingSlash struct {
	Enabled bool `bson:"enabled" json:"enabled"`
}

type TLSTransport struct {
	InsecureSkipVerify   bool     `bson:"insecureSkipVerify,omitempty" json:"insecureSkipVerify,omitempty"`
	Ciphers              []string `bson:"ciphers,omitempty" json:"ciphers,omitempty"`
	MinVersion           string   `bson:"minVersion,omitempty" json:"minVersion,omitempty"`
	MaxVersion           string   `bson:"maxVersion,omitempty" json:"maxVersion,omitempty"`
	ForceCommonNameCheck bool     `bson:"forceCommonNameCheck,omitempty" json:"forceCommonNameCheck,omitempty"`
}

type Proxy struct {
	Enabled bool   `bson:"enabled" json:"enabled"`
	URL     string `bson:"url" json:"url"`
}

type GlobalEnforceTimeout struct {
	Enabled  bool             `bson:"enabled" json:"enabled"`
	Duration ReadableDuration `bson:"duration,omitempty" json:"duration,omitempty"`
}

func fullServiceDiscovery() *ServiceDiscovery {
	return &ServiceDiscovery{
		Enabled: true, QueryEndpoint: "http://consul.local/v1/catalog/service/users",
		DataPath: "Address", UseNestedQuery: true, ParentDataPath: "Node", PortDataPath: "Port",
		UseTargetList: true, CacheTimeout: 15,
		Cache:      &ServiceDiscoveryCache{Enabled: true, Timeout: 60},
		TargetPath: "/api", EndpointReturnsList: true,
	}
}

func init() {
	register("gateway/apidef/oas/testdata/upstream_full.json", &Upstream{
		URL:              "https://users.internal:8443/v1",
		ServiceDiscovery: fullServiceDiscovery(),
		UptimeTests: &UptimeTests{
			Enabled:          true,
			ServiceDiscovery: &ServiceDiscovery{Enabled: false, QueryEndpoint: "http://sd/<q>&x"},
			Tests: []UptimeTest{{
				CheckURL: "tcp://users.internal:8443", Timeout: ReadableDuration(1500 * time.Millisecond),
				Method: "GET", Headers: map[string]string{"X-B": "2", "X-A": "1"}, Body: "ping",
				Commands:            []UptimeTestCommand{{Name: "send", Message: "PING"}, {Name: "expect", Message: "PONG"}},
				EnableProxyProtocol: true,
			}, {CheckURL: "https://users.internal/health", Method: "HEAD"}},
			HostDownRetestPeriod: ReadableDuration(10 * time.Second),
			LogRetentionPeriod:   ReadableDuration(90 * time.Minute),
		},
		MutualTLS: &MutualTLS{Enabled: true, DomainToCertificates: []DomainToCertificate{
			{Domain: "a.example", Certificate: "cert-a"}, {Domain: "b.example", Certificate: "cert-b"}}},
		CertificatePinning: &CertificatePinning{Enabled: true, DomainToPublicKeysMapping: PinnedPublicKeys{
			{Domain: "a.example", PublicKeys: []string{"k1", "k2"}}}},
		RateLimit: &RateLimit{Enabled: true, Rate: 100, Per: ReadableDuration(time.Minute)},
		Authentication: &UpstreamAuth{
			Enabled: true,
			BasicAuth: &UpstreamBasicAuth{Enabled: true, Header: &AuthSource{Enabled: true, Name: "Authorization"},
				Username: "svc", Password: "s3cret"},
			OAuth: &UpstreamOAuth{
				Enabled: true, AllowedAuthorizeTypes: []string{"clientCredentials", "password"},
				ClientCredentials: &ClientCredentials{
					ClientAuthData: ClientAuthData{ClientID: "cid", ClientSecret: "csecret", Method: "basic"},
					TokenURL:       "https://idp/token", Scopes: []string{"read", "write"},
					ExtraMetadata: []string{"instance_url"},
				},
				PasswordAuthentication: &PasswordAuthentication{
					ClientAuthData: ClientAuthData{ClientID: "pid"},
					Header:         &AuthSource{Enabled: true},
					Username:       "user", Password: "pass", TokenURL: "https://idp/token",
					Scopes: []string{"openid"},
				},
			},
			RequestSigning: &UpstreamRequestSigning{Enabled: true, SignatureHeader: "Signature",
				Algorithm: "hmac-sha256", KeyID: "key-1", Headers: []string{"date", "digest"},
				Secret: "shh", CertificateID: "cert-sign"},
		},
		LoadBalancing: &LoadBalancing{Enabled: true, SkipUnavailableHosts: true, Targets: []LoadBalancingTarget{
			{URL: "http://x", Weight: 2}, {URL: "http://y", Weight: 1}, {URL: "http://z", Weight: 0}}},
		PreserveHostHeader:    &PreserveHostHeader{Enabled: true},
		PreserveTrailingSlash: &PreserveTrailingSlash{Enabled: true},
		TLSTransport: &TLSTransport{InsecureSkipVerify: true, Ciphers: []string{"TLS_AES_128_GCM_SHA256"},
			MinVersion: "1.2", MaxVersion: "1.3", ForceCommonNameCheck: true},
		Proxy:          &Proxy{Enabled: true, URL: "http://proxy:3128"},
		EnforceTimeout: &GlobalEnforceTimeout{Enabled: true, Duration: ReadableDuration(2500 * time.Millisecond)},
	})
	register("gateway/apidef/oas/testdata/upstream_minimal.json", &Upstream{
		RateLimit:      &RateLimit{},
		EnforceTimeout: &GlobalEnforceTimeout{Enabled: true},
		UptimeTests:    &UptimeTests{},
	})
}
