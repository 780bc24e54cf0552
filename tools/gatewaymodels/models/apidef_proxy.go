package models

import (
	"math"
	"sync"
	"time"
)

// The proxy, uptime-test, middleware, event-handler, cache, rate-limit,
// CORS, response-processor and analytics-plugin settings of a definition,
// as a Go gateway declares them.

// HostList is runtime state of a gateway and never serialised.
type HostList struct {
	hMut  sync.RWMutex
	hosts []string
}

type MiddlewareDriver string
type IdExtractorSource string
type IdExtractorType string
type IDExtractor interface{}
type Event string
type HandlerName string

type ProxyConfig struct {
	PreserveHostHeader          bool                          `bson:"preserve_host_header" json:"preserve_host_header"`
	ListenPath                  string                        `bson:"listen_path" json:"listen_path"`
	TargetURL                   string                        `bson:"target_url" json:"target_url"`
	DisableStripSlash           bool                          `bson:"disable_strip_slash" json:"disable_strip_slash"`
	StripListenPath             bool                          `bson:"strip_listen_path" json:"strip_listen_path"`
	EnableLoadBalancing         bool                          `bson:"enable_load_balancing" json:"enable_load_balancing"`
	Targets                     []string                      `bson:"target_list" json:"target_list"`
	StructuredTargetList        *HostList                     `bson:"-" json:"-"`
	CheckHostAgainstUptimeTests bool                          `bson:"check_host_against_uptime_tests" json:"check_host_against_uptime_tests"`
	ServiceDiscovery            ServiceDiscoveryConfiguration `bson:"service_discovery" json:"service_discovery"`
	Transport                   ProxyTransport                `bson:"transport" json:"transport"`
}

type ProxyTransport struct {
	SSLInsecureSkipVerify   bool     `bson:"ssl_insecure_skip_verify" json:"ssl_insecure_skip_verify"`
	SSLCipherSuites         []string `bson:"ssl_ciphers" json:"ssl_ciphers"`
	SSLMinVersion           uint16   `bson:"ssl_min_version" json:"ssl_min_version"`
	SSLMaxVersion           uint16   `bson:"ssl_max_version" json:"ssl_max_version"`
	SSLForceCommonNameCheck bool     `json:"ssl_force_common_name_check"`
	ProxyURL                string   `bson:"proxy_url" json:"proxy_url"`
}

type ServiceDiscoveryConfiguration struct {
	UseDiscoveryService bool   `bson:"use_discovery_service" json:"use_discovery_service"`
	QueryEndpoint       string `bson:"query_endpoint" json:"query_endpoint"`
	UseNestedQuery      bool   `bson:"use_nested_query" json:"use_nested_query"`
	ParentDataPath      string `bson:"parent_data_path" json:"parent_data_path"`
	DataPath            string `bson:"data_path" json:"data_path"`
	PortDataPath        string `bson:"port_data_path" json:"port_data_path"`
	TargetPath          string `bson:"target_path" json:"target_path"`
	UseTargetList       bool   `bson:"use_target_list" json:"use_target_list"`
	CacheDisabled       bool   `bson:"cache_disabled" json:"cache_disabled"`
	CacheTimeout        int64  `bson:"cache_timeout" json:"cache_timeout"`
	EndpointReturnsList bool   `bson:"endpoint_returns_list" json:"endpoint_returns_list"`
}

type UptimeTests struct {
	Disabled  bool              `bson:"disabled" json:"disabled"`
	CheckList []HostCheckObject `bson:"check_list" json:"check_list"`
	Config    UptimeTestsConfig `bson:"config" json:"config"`
}

type UptimeTestsConfig struct {
	ExpireUptimeAnalyticsAfter int64                         `bson:"expire_utime_after" json:"expire_utime_after"`
	ServiceDiscovery           ServiceDiscoveryConfiguration `bson:"service_discovery" json:"service_discovery"`
	RecheckWait                int                           `bson:"recheck_wait" json:"recheck_wait"`
}

type HostCheckObject struct {
	CheckURL            string            `bson:"url" json:"url"`
	Protocol            string            `bson:"protocol" json:"protocol"`
	Timeout             time.Duration     `bson:"timeout" json:"timeout"`
	EnableProxyProtocol bool              `bson:"enable_proxy_protocol" json:"enable_proxy_protocol"`
	Commands            []CheckCommand    `bson:"commands" json:"commands"`
	Method              string            `bson:"method" json:"method"`
	Headers             map[string]string `bson:"headers" json:"headers"`
	Body                string            `bson:"body" json:"body"`
}

type CheckCommand struct {
	Name    string `bson:"name" json:"name"`
	Message string `bson:"message" json:"message"`
}

type MiddlewareSection struct {
	Pre         []MiddlewareDefinition `bson:"pre" json:"pre"`
	Post        []MiddlewareDefinition `bson:"post" json:"post"`
	PostKeyAuth []MiddlewareDefinition `bson:"post_key_auth" json:"post_key_auth"`
	AuthCheck   MiddlewareDefinition   `bson:"auth_check" json:"auth_check"`
	TrafficLogs MiddlewareDefinition   `bson:"traffic_logs" json:"traffic_logs"`
	Response    []MiddlewareDefinition `bson:"response" json:"response"`
	Driver      MiddlewareDriver       `bson:"driver" json:"driver"`
	IdExtractor MiddlewareIdExtractor  `bson:"id_extractor" json:"id_extractor"`
}

type MiddlewareDefinition struct {
	Disabled           bool   `bson:"disabled" json:"disabled"`
	Name               string `bson:"name" json:"name"`
	Path               string `bson:"path" json:"path"`
	Code               string `bson:"code,omitempty" json:"code,omitempty"`
	RequireSession     bool   `bson:"require_session" json:"require_session"`
	RawBodyOnly        bool   `bson:"raw_body_only" json:"raw_body_only"`
	RuntimeHandlerName string `bson:"-" json:"-"`
}

type MiddlewareIdExtractor struct {
	Disabled        bool                   `bson:"disabled" json:"disabled"`
	ExtractFrom     IdExtractorSource      `bson:"extract_from" json:"extract_from"`
	ExtractWith     IdExtractorType        `bson:"extract_with" json:"extract_with"`
	ExtractorConfig map[string]interface{} `bson:"extractor_config" json:"extractor_config"`
	Extractor       IDExtractor            `bson:"-" json:"-"`
}

type IDExtractorConfig struct {
	HeaderName      string `bson:"header_name" json:"header_name,omitempty" mapstructure:"header_name"`
	FormParamName   string `bson:"param_name" json:"param_name,omitempty" mapstructure:"param_name"`
	RegexExpression string `bson:"regex_expression" json:"regex_expression,omitempty" mapstructure:"regex_expression"`
	RegexMatchIndex int    `bson:"regex_match_index" json:"regex_match_index,omitempty" mapstructure:"regex_match_index"`
	XPathExpression string `bson:"xpath_expression" json:"xpath_expression,omitempty" mapstructure:"xpath_expression"`
}

type EventHandlerMetaConfig struct {
	Events map[Event][]EventHandlerTriggerConfig `bson:"events" json:"events"`
}

type EventHandlerTriggerConfig struct {
	Handler     HandlerName            `bson:"handler_name" json:"handler_name"`
	HandlerMeta map[string]interface{} `bson:"handler_meta" json:"handler_meta"`
}

type WebHookHandlerConf struct {
	Disabled     bool              `bson:"disabled" json:"disabled"`
	ID           string            `bson:"id" json:"id"`
	Name         string            `bson:"name" json:"name"`
	Method       string            `bson:"method" json:"method"`
	TargetPath   string            `bson:"target_path" json:"target_path"`
	TemplatePath string            `bson:"template_path" json:"template_path"`
	HeaderList   map[string]string `bson:"header_map" json:"header_map"`
	EventTimeout int64             `bson:"event_timeout" json:"event_timeout"`
}

type JSVMEventHandlerConf struct {
	Disabled   bool   `bson:"disabled" json:"disabled"`
	ID         string `bson:"id" json:"id"`
	MethodName string `bson:"name" json:"name"`
	Path       string `bson:"path" json:"path"`
}

type LogEventHandlerConf struct {
	Disabled bool   `bson:"disabled" json:"disabled"`
	Prefix   string `bson:"prefix" json:"prefix"`
}

type CacheOptions struct {
	CacheTimeout               int64    `bson:"cache_timeout" json:"cache_timeout"`
	EnableCache                bool     `bson:"enable_cache" json:"enable_cache"`
	CacheAllSafeRequests       bool     `bson:"cache_all_safe_requests" json:"cache_all_safe_requests"`
	CacheOnlyResponseCodes     []int    `bson:"cache_response_codes" json:"cache_response_codes"`
	EnableUpstreamCacheControl bool     `bson:"enable_upstream_cache_control" json:"enable_upstream_cache_control"`
	CacheControlTTLHeader      string   `bson:"cache_control_ttl_header" json:"cache_control_ttl_header"`
	CacheByHeaders             []string `bson:"cache_by_headers" json:"cache_by_headers"`
}

type GlobalRateLimit struct {
	Disabled bool    `bson:"disabled" json:"disabled"`
	Rate     float64 `bson:"rate" json:"rate"`
	Per      float64 `bson:"per" json:"per"`
}

type CORSConfig struct {
	Enable             bool     `bson:"enable" json:"enable"`
	AllowedOrigins     []string `bson:"allowed_origins" json:"allowed_origins"`
	AllowedMethods     []string `bson:"allowed_methods" json:"allowed_methods"`
	AllowedHeaders     []string `bson:"allowed_headers" json:"allowed_headers"`
	ExposedHeaders     []string `bson:"exposed_headers" json:"exposed_headers"`
	AllowCredentials   bool     `bson:"allow_credentials" json:"allow_credentials"`
	MaxAge             int      `bson:"max_age" json:"max_age"`
	OptionsPassthrough bool     `bson:"options_passthrough" json:"options_passthrough"`
	Debug              bool     `bson:"debug" json:"debug"`
}

type ResponseProcessor struct {
	Name    string      `bson:"name" json:"name"`
	Options interface{} `bson:"options" json:"options"`
}

type AnalyticsPluginConfig struct {
	Enabled    bool   `bson:"enable" json:"enable,omitempty"`
	PluginPath string `bson:"plugin_path" json:"plugin_path,omitempty"`
	FuncName   string `bson:"func_name" json:"func_name,omitempty"`
}

func fullProxyConfig() ProxyConfig {
	return ProxyConfig{
		PreserveHostHeader:          true,
		ListenPath:                  "/pets/<v1>/",
		TargetURL:                   "http://upstream.internal:8080/a?b=1&c=2",
		DisableStripSlash:           true,
		StripListenPath:             true,
		EnableLoadBalancing:         true,
		Targets:                     []string{"http://a:1", "http://b:2\u2028"},
		StructuredTargetList:        &HostList{hosts: []string{"never-written"}},
		CheckHostAgainstUptimeTests: true,
		ServiceDiscovery:            fullServiceDiscovery("sd"),
		Transport: ProxyTransport{
			SSLInsecureSkipVerify:   true,
			SSLCipherSuites:         []string{"TLS_AES_128_GCM_SHA256", "TLS_CHACHA20_POLY1305_SHA256"},
			SSLMinVersion:           771,
			SSLMaxVersion:           math.MaxUint16,
			SSLForceCommonNameCheck: true,
			ProxyURL:                "http://proxy:3128",
		},
	}
}

func fullServiceDiscovery(prefix string) ServiceDiscoveryConfiguration {
	return ServiceDiscoveryConfiguration{
		UseDiscoveryService: true,
		QueryEndpoint:       "http://" + prefix + ".consul/v1/catalog",
		UseNestedQuery:      true,
		ParentDataPath:      prefix + ".node",
		DataPath:            prefix + ".Address",
		PortDataPath:        prefix + ".Port",
		TargetPath:          "/" + prefix,
		UseTargetList:       true,
		CacheDisabled:       true,
		CacheTimeout:        -60,
		EndpointReturnsList: true,
	}
}

func fullUptimeTests() UptimeTests {
	return UptimeTests{
		Disabled: true,
		CheckList: []HostCheckObject{{
			CheckURL:            "http://upstream/health",
			Protocol:            "tcp",
			Timeout:             5 * time.Second,
			EnableProxyProtocol: true,
			Commands:            []CheckCommand{{Name: "send", Message: "PING"}, {Name: "expect", Message: "+PONG"}},
			Method:              "POST",
			Headers:             map[string]string{"X-B": "2", "X-A": "1 & <2>"},
			Body:                `{"ping":true}`,
		}, {}},
		Config: UptimeTestsConfig{
			ExpireUptimeAnalyticsAfter: 3600,
			ServiceDiscovery:           fullServiceDiscovery("up"),
			RecheckWait:                -3,
		},
	}
}

func fullMiddlewareDefinition(name string) MiddlewareDefinition {
	return MiddlewareDefinition{
		Disabled:           true,
		Name:               name,
		Path:               "/plugins/" + name + ".so",
		Code:               "function " + name + "() { return a < b && c > d; }",
		RequireSession:     true,
		RawBodyOnly:        true,
		RuntimeHandlerName: "never-written",
	}
}

func fullMiddlewareSection() MiddlewareSection {
	return MiddlewareSection{
		Pre:         []MiddlewareDefinition{fullMiddlewareDefinition("pre1"), {Name: "pre2"}},
		Post:        []MiddlewareDefinition{fullMiddlewareDefinition("post")},
		PostKeyAuth: []MiddlewareDefinition{},
		AuthCheck:   fullMiddlewareDefinition("auth"),
		TrafficLogs: fullMiddlewareDefinition("logs"),
		Response:    []MiddlewareDefinition{fullMiddlewareDefinition("resp")},
		Driver:      "goplugin",
		IdExtractor: MiddlewareIdExtractor{
			Disabled:    true,
			ExtractFrom: "header",
			ExtractWith: "regex",
			ExtractorConfig: map[string]interface{}{
				"header_name":       "Authorization",
				"regex_expression":  "[0-9a-f]+",
				"regex_match_index": 1.0,
			},
			Extractor: "never-written",
		},
	}
}

func fullEventHandlerMetaConfig() EventHandlerMetaConfig {
	return EventHandlerMetaConfig{Events: map[Event][]EventHandlerTriggerConfig{
		"QuotaExceeded": {{
			Handler: "eh_web_hook_handler",
			HandlerMeta: map[string]interface{}{
				"disabled":      false,
				"event_timeout": 10.0,
				"header_map":    map[string]interface{}{"X-Key": "v"},
				"method":        "POST",
				"target_path":   "https://hooks.example/<q>?a=1&b=2",
			},
		}, {Handler: "eh_log_handler"}},
		"RateLimitSmoothingUp": {{
			Handler:     "eh_dynamic_handler",
			HandlerMeta: map[string]interface{}{"name": "onUp", "path": "hooks.js"},
		}},
		"KeyExpired": {},
	}}
}

func fullCacheOptions() CacheOptions {
	return CacheOptions{
		CacheTimeout:               120,
		EnableCache:                true,
		CacheAllSafeRequests:       true,
		CacheOnlyResponseCodes:     []int{200, 301, -1},
		EnableUpstreamCacheControl: true,
		CacheControlTTLHeader:      "X-Cache-TTL",
		CacheByHeaders:             []string{"Accept", "Accept-Language"},
	}
}

func fullGlobalRateLimit() GlobalRateLimit {
	return GlobalRateLimit{Disabled: true, Rate: 1e21, Per: 0.000001}
}

func fullCORSConfig() CORSConfig {
	return CORSConfig{
		Enable:             true,
		AllowedOrigins:     []string{"https://*.example.com", "http://localhost:3000"},
		AllowedMethods:     []string{"GET", "POST"},
		AllowedHeaders:     []string{},
		ExposedHeaders:     []string{"X-Rate-Limit"},
		AllowCredentials:   true,
		MaxAge:             86400,
		OptionsPassthrough: true,
		Debug:              true,
	}
}

func fullResponseProcessors() []ResponseProcessor {
	return []ResponseProcessor{
		{Name: "header_injector", Options: map[string]interface{}{
			"add_headers": map[string]interface{}{"X-Id": "1"},
			"remove":      []interface{}{"Server", nil, 2.5, true},
		}},
		{Name: "response_body_transform", Options: "plain text"},
		{Name: "none"},
	}
}

func fullAnalyticsPluginConfig() AnalyticsPluginConfig {
	return AnalyticsPluginConfig{Enabled: true, PluginPath: "/plugins/analytics.so", FuncName: "MaskAnalytics"}
}
