// Command json times Go's encoding/json on the records that
// bench/json_bench.cpp times, for comparing the two.
//
// Usage: GOPROXY=off go run main.go [-write <file>]
//
// With -write it stores the generated list of 1,000 records as JSON (the
// input of the C++ benchmark); it then prints ns per decode and per encode
// of the whole list.
package main

import (
	"encoding/json"
	"flag"
	"fmt"
	"os"
	"testing"
	"time"
)

type Auth struct {
	UseParam       bool   `json:"use_param"`
	ParamName      string `json:"param_name"`
	UseCookie      bool   `json:"use_cookie"`
	CookieName     string `json:"cookie_name"`
	AuthHeaderName string `json:"auth_header_name"`
	UseCertificate bool   `json:"use_certificate"`
}

type VersionInfo struct {
	Name             string              `json:"name"`
	Expires          string              `json:"expires"`
	Paths            map[string][]string `json:"paths"`
	UseExtendedPaths bool                `json:"use_extended_paths"`
	GlobalHeaders    map[string]string   `json:"global_headers"`
	GlobalSizeLimit  int64               `json:"global_size_limit"`
	OverrideTarget   string              `json:"override_target"`
}

type Proxy struct {
	PreserveHostHeader  bool     `json:"preserve_host_header"`
	ListenPath          string   `json:"listen_path"`
	TargetURL           string   `json:"target_url"`
	DisableStripSlash   bool     `json:"disable_strip_slash"`
	StripListenPath     bool     `json:"strip_listen_path"`
	EnableLoadBalancing bool     `json:"enable_load_balancing"`
	Targets             []string `json:"target_list"`
	CheckHostAgainst    bool     `json:"check_host_against_uptime_tests"`
}

type RateLimit struct {
	Rate     float64 `json:"rate"`
	Per      float64 `json:"per"`
	Quota    int64   `json:"quota_max"`
	Renews   int64   `json:"quota_renewal_rate"`
	Disabled bool    `json:"disable_rate_limit"`
}

type APIDef struct {
	ID                         string                   `json:"id,omitempty"`
	Name                       string                   `json:"name"`
	Slug                       string                   `json:"slug"`
	ListenPort                 int                      `json:"listen_port"`
	Protocol                   string                   `json:"protocol"`
	EnableProxyProtocol        bool                     `json:"enable_proxy_protocol"`
	APIID                      string                   `json:"api_id"`
	OrgID                      string                   `json:"org_id"`
	UseKeylessAccess           bool                     `json:"use_keyless"`
	UseOauth2                  bool                     `json:"use_oauth2"`
	UseOpenID                  bool                     `json:"use_openid"`
	OpenIDOptions              map[string]interface{}   `json:"openid_options"`
	StripAuthData              bool                     `json:"strip_auth_data"`
	Auth                       Auth                     `json:"auth"`
	AuthConfigs                map[string]Auth          `json:"auth_configs"`
	UseBasicAuth               bool                     `json:"use_basic_auth"`
	EnableJWT                  bool                     `json:"enable_jwt"`
	JWTSigningMethod           string                   `json:"jwt_signing_method"`
	JWTSource                  string                   `json:"jwt_source"`
	JWTIdentityBaseField       string                   `json:"jwt_identity_base_field"`
	JWTClientIDBaseField       string                   `json:"jwt_client_base_field"`
	JWTPolicyFieldName         string                   `json:"jwt_policy_field_name"`
	JWTExpiresAtValidationSkew uint64                   `json:"jwt_expires_at_validation_skew"`
	NotificationsDetails       map[string]string        `json:"notifications"`
	EnableSignatureChecking    bool                     `json:"enable_signature_checking"`
	HmacAllowedClockSkew       float64                  `json:"hmac_allowed_clock_skew"`
	HmacAllowedAlgorithms      []string                 `json:"hmac_allowed_algorithms"`
	BaseIdentityProvidedBy     string                   `json:"base_identity_provided_by"`
	VersionDefinition          map[string]string        `json:"definition"`
	VersionData                map[string]VersionInfo   `json:"version_data"`
	Proxy                      Proxy                    `json:"proxy"`
	DisableRateLimit           bool                     `json:"disable_rate_limit"`
	DisableQuota               bool                     `json:"disable_quota"`
	CustomMiddleware           []string                 `json:"custom_middleware"`
	CacheOptions               map[string]interface{}   `json:"cache_options"`
	SessionLifetime            int64                    `json:"session_lifetime"`
	Active                     bool                     `json:"active"`
	Internal                   bool                     `json:"internal"`
	AuthProvider               map[string]string        `json:"auth_provider"`
	EnableBatchRequestSupport  bool                     `json:"enable_batch_request_support"`
	EnableIpWhiteListing       bool                     `json:"enable_ip_whitelisting"`
	AllowedIPs                 []string                 `json:"allowed_ips"`
	EnableIpBlacklisting       bool                     `json:"enable_ip_blacklisting"`
	BlacklistedIPs             []string                 `json:"blacklisted_ips"`
	DontSetQuotasOnCreate      bool                     `json:"dont_set_quota_on_create"`
	ExpireAnalyticsAfter       int64                    `json:"expire_analytics_after"`
	ResponseProcessors         []map[string]interface{} `json:"response_processors"`
	CORS                       map[string]interface{}   `json:"CORS"`
	Domain                     string                   `json:"domain"`
	Certificates               []string                 `json:"certificates"`
	DoNotTrack                 bool                     `json:"do_not_track"`
	Tags                       []string                 `json:"tags"`
	EnableContextVars          bool                     `json:"enable_context_vars"`
	ConfigData                 map[string]interface{}   `json:"config_data"`
	TagHeaders                 []string                 `json:"tag_headers"`
	GlobalRateLimit            RateLimit                `json:"global_rate_limit"`
	StripAuthCookie            bool                     `json:"strip_auth_cookie"`
	IsOAS                      bool                     `json:"is_oas"`
	Expiration                 string                   `json:"expiration,omitempty"`
	DateCreated                time.Time                `json:"date_created"`
	Raw                        []byte                   `json:"raw"`
	Weight                     float32                  `json:"weight"`
	Score                      int32                    `json:"score"`
}

func makeRecords(n int) []APIDef {
	out := make([]APIDef, n)
	for i := range out {
		s := fmt.Sprint(i)
		out[i] = APIDef{
			ID: "5e0b" + s, Name: "API <" + s + "> & co", Slug: "api-" + s, ListenPort: 8000 + i%100,
			Protocol: "http", APIID: "api" + s + "c0ffee", OrgID: "org" + fmt.Sprint(i%7),
			UseKeylessAccess: i%2 == 0, UseOauth2: i%5 == 0,
			OpenIDOptions:    map[string]interface{}{"providers": []interface{}{map[string]interface{}{"issuer": "https://issuer/" + s, "client_ids": map[string]interface{}{"abc": "pol" + s}}}, "segregate_by_client": false},
			Auth:             Auth{ParamName: "key", AuthHeaderName: "Authorization", CookieName: "c" + s},
			AuthConfigs:      map[string]Auth{"authToken": {AuthHeaderName: "Authorization"}, "basic": {UseParam: true, ParamName: "p"}},
			JWTSigningMethod: "rsa", JWTSource: "https://jwks/" + s + "/keys", JWTIdentityBaseField: "sub", JWTClientIDBaseField: "azp", JWTPolicyFieldName: "pol", JWTExpiresAtValidationSkew: uint64(i),
			NotificationsDetails: map[string]string{"shared_secret": "s3cr3t" + s, "oauth_on_keychange_url": "https://hook/" + s},
			HmacAllowedClockSkew: -1, HmacAllowedAlgorithms: []string{"hmac-sha256", "hmac-sha512"},
			BaseIdentityProvidedBy: "auth_token",
			VersionDefinition:      map[string]string{"location": "header", "key": "x-api-version", "strip_path": "false"},
			VersionData: map[string]VersionInfo{"Default": {Name: "Default", Expires: "", UseExtendedPaths: true,
				Paths:         map[string][]string{"ignored": {"/health", "/status/" + s}, "white_list": {}, "black_list": {"/admin"}},
				GlobalHeaders: map[string]string{"X-Api": s, "X-Org": "org"}, GlobalSizeLimit: int64(i) * 1024}},
			Proxy:            Proxy{ListenPath: "/api/" + s + "/", TargetURL: "http://upstream-" + s + ".internal:8080/v1", StripListenPath: true, Targets: []string{"http://a:1", "http://b:2"}},
			CustomMiddleware: []string{"pre", "post_key_auth"},
			CacheOptions:     map[string]interface{}{"cache_timeout": 60.0, "enable_cache": true, "cache_response_codes": []interface{}{200.0, 201.0}},
			SessionLifetime:  int64(i) * 3600, Active: i%3 != 0, Internal: i%11 == 0,
			AuthProvider: map[string]string{"name": "", "storage_engine": "redis"},
			AllowedIPs:   []string{"10.0.0." + fmt.Sprint(i%255), "192.168.1.1"}, BlacklistedIPs: nil,
			ExpireAnalyticsAfter: 86400 * int64(i%30),
			ResponseProcessors:   []map[string]interface{}{{"name": "header_injector", "options": map[string]interface{}{"add_headers": map[string]interface{}{"X-Id": s}}}},
			CORS:                 map[string]interface{}{"enable": false, "allowed_origins": []interface{}{"*"}, "max_age": 24.0},
			Domain:               "api" + s + ".example.com", Certificates: []string{}, Tags: []string{"tag-" + fmt.Sprint(i%10), "edge", "eu\u2028west"},
			EnableContextVars: true, ConfigData: map[string]interface{}{"feature": map[string]interface{}{"depth": float64(i), "name": "n" + s, "on": true, "none": nil}},
			TagHeaders:      []string{"X-Team"},
			GlobalRateLimit: RateLimit{Rate: 100.5, Per: 1, Quota: -1, Renews: 3600},
			IsOAS:           i%4 == 0,
			DateCreated:     time.Date(2023, time.Month(1+i%12), 1+i%28, i%24, i%60, i%60, i*1000, time.UTC),
			Raw:             []byte("raw-bytes-" + s),
			Weight:          float32(i) / 3, Score: int32(-i),
		}
	}
	return out
}

func main() {
	write := flag.String("write", "", "file to store the records' JSON in")
	flag.Parse()
	recs := makeRecords(1000)
	data, err := json.Marshal(recs)
	if err != nil {
		panic(err)
	}
	if *write != "" {
		if err := os.WriteFile(*write, data, 0o644); err != nil {
			panic(err)
		}
	}
	dec := testing.Benchmark(func(b *testing.B) {
		b.SetBytes(int64(len(data)))
		for i := 0; i < b.N; i++ {
			var out []APIDef
			if err := json.Unmarshal(data, &out); err != nil {
				b.Fatal(err)
			}
		}
	})
	enc := testing.Benchmark(func(b *testing.B) {
		b.SetBytes(int64(len(data)))
		for i := 0; i < b.N; i++ {
			if _, err := json.Marshal(recs); err != nil {
				b.Fatal(err)
			}
		}
	})
	fmt.Printf("bytes %d\n", len(data))
	fmt.Printf("go decode %d ns/op (%.1f MB/s)\n", dec.NsPerOp(), float64(len(data))/float64(dec.NsPerOp())*1e3)
	fmt.Printf("go encode %d ns/op (%.1f MB/s)\n", enc.NsPerOp(), float64(len(data))/float64(enc.NsPerOp())*1e3)
}
