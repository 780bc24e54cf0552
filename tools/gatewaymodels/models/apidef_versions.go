package models

// The version blocks of an API definition and the per-endpoint records of a
// version, as the gateways declare them.

import (
	"regexp"
	"time"
)

type EndpointMethodAction string

type RequestInputType string

type SourceMode string

type RoutingTriggerOnType string

type EndpointMethodMeta struct {
	Action  EndpointMethodAction `bson:"action" json:"action"`
	Code    int                  `bson:"code" json:"code"`
	Data    string               `bson:"data" json:"data"`
	Headers map[string]string    `bson:"headers" json:"headers"`
}

type EndPointMeta struct {
	Disabled      bool                          `bson:"disabled" json:"disabled"`
	Path          string                        `bson:"path" json:"path"`
	Method        string                        `bson:"method" json:"method"`
	IgnoreCase    bool                          `bson:"ignore_case" json:"ignore_case"`
	MethodActions map[string]EndpointMethodMeta `bson:"method_actions,omitempty" json:"method_actions,omitempty"`
}

type MockResponseMeta struct {
	Disabled   bool              `bson:"disabled" json:"disabled"`
	Path       string            `bson:"path" json:"path"`
	Method     string            `bson:"method" json:"method"`
	IgnoreCase bool              `bson:"ignore_case" json:"ignore_case"`
	Code       int               `bson:"code" json:"code"`
	Body       string            `bson:"body" json:"body"`
	Headers    map[string]string `bson:"headers" json:"headers"`
}

type CacheMeta struct {
	Disabled               bool   `bson:"disabled" json:"disabled"`
	Method                 string `bson:"method" json:"method"`
	Path                   string `bson:"path" json:"path"`
	CacheKeyRegex          string `bson:"cache_key_regex" json:"cache_key_regex"`
	CacheOnlyResponseCodes []int  `bson:"cache_response_codes" json:"cache_response_codes"`
	Timeout                int64  `bson:"timeout" json:"timeout"`
}

type TemplateData struct {
	Input          RequestInputType `bson:"input_type" json:"input_type"`
	Mode           SourceMode       `bson:"template_mode" json:"template_mode"`
	EnableSession  bool             `bson:"enable_session" json:"enable_session"`
	TemplateSource string           `bson:"template_source" json:"template_source"`
}

type TemplateMeta struct {
	Disabled     bool         `bson:"disabled" json:"disabled"`
	TemplateData TemplateData `bson:"template_data" json:"template_data"`
	Path         string       `bson:"path" json:"path"`
	Method       string       `bson:"method" json:"method"`
}

type TransformJQMeta struct {
	Filter string `bson:"filter" json:"filter"`
	Path   string `bson:"path" json:"path"`
	Method string `bson:"method" json:"method"`
}

type HeaderInjectionMeta struct {
	Disabled      bool              `bson:"disabled" json:"disabled"`
	DeleteHeaders []string          `bson:"delete_headers" json:"delete_headers"`
	AddHeaders    map[string]string `bson:"add_headers" json:"add_headers"`
	Path          string            `bson:"path" json:"path"`
	Method        string            `bson:"method" json:"method"`
	ActOnResponse bool              `bson:"act_on" json:"act_on"`
}

type HardTimeoutMeta struct {
	Disabled        bool             `bson:"disabled" json:"disabled"`
	Path            string           `bson:"path" json:"path"`
	Method          string           `bson:"method" json:"method"`
	TimeOut         int              `bson:"timeout" json:"timeout"`
	TimeoutDuration ReadableDuration `bson:"duration,omitempty" json:"duration,omitempty"`
}

type CircuitBreakerMeta struct {
	Disabled             bool    `bson:"disabled" json:"disabled"`
	Path                 string  `bson:"path" json:"path"`
	Method               string  `bson:"method" json:"method"`
	ThresholdPercent     float64 `bson:"threshold_percent" json:"threshold_percent"`
	Samples              int64   `bson:"samples" json:"samples"`
	ReturnToServiceAfter int     `bson:"return_to_service_after" json:"return_to_service_after"`
	DisableHalfOpenState bool    `bson:"disable_half_open_state" json:"disable_half_open_state"`
}

type StringRegexMap struct {
	MatchPattern string `bson:"match_rx" json:"match_rx"`
	Reverse      bool   `bson:"reverse" json:"reverse"`
	matchRegex   *regexp.Regexp
}

type RoutingTriggerOptions struct {
	HeaderMatches         map[string]StringRegexMap `bson:"header_matches" json:"header_matches"`
	QueryValMatches       map[string]StringRegexMap `bson:"query_val_matches" json:"query_val_matches"`
	PathPartMatches       map[string]StringRegexMap `bson:"path_part_matches" json:"path_part_matches"`
	SessionMetaMatches    map[string]StringRegexMap `bson:"session_meta_matches" json:"session_meta_matches"`
	RequestContextMatches map[string]StringRegexMap `bson:"request_context_matches" json:"request_context_matches"`
	PayloadMatches        StringRegexMap            `bson:"payload_matches" json:"payload_matches"`
}

type RoutingTrigger struct {
	On        RoutingTriggerOnType  `bson:"on" json:"on"`
	Options   RoutingTriggerOptions `bson:"options" json:"options"`
	RewriteTo string                `bson:"rewrite_to" json:"rewrite_to"`
}

type URLRewriteMeta struct {
	Disabled     bool             `bson:"disabled" json:"disabled"`
	Path         string           `bson:"path" json:"path"`
	Method       string           `bson:"method" json:"method"`
	MatchPattern string           `bson:"match_pattern" json:"match_pattern"`
	RewriteTo    string           `bson:"rewrite_to" json:"rewrite_to"`
	Triggers     []RoutingTrigger `bson:"triggers" json:"triggers"`
	MatchRegexp  *regexp.Regexp   `json:"-"`
}

type VirtualMeta struct {
	Disabled             bool       `bson:"disabled" json:"disabled"`
	ResponseFunctionName string     `bson:"response_function_name" json:"response_function_name"`
	FunctionSourceType   SourceMode `bson:"function_source_type" json:"function_source_type"`
	FunctionSourceURI    string     `bson:"function_source_uri" json:"function_source_uri"`
	Path                 string     `bson:"path" json:"path"`
	Method               string     `bson:"method" json:"method"`
	UseSession           bool       `bson:"use_session" json:"use_session"`
	ProxyOnError         bool       `bson:"proxy_on_error" json:"proxy_on_error"`
}

type RequestSizeMeta struct {
	Disabled  bool   `bson:"disabled" json:"disabled"`
	Path      string `bson:"path" json:"path"`
	Method    string `bson:"method" json:"method"`
	SizeLimit int64  `bson:"size_limit" json:"size_limit"`
}

type MethodTransformMeta struct {
	Disabled bool   `bson:"disabled" json:"disabled"`
	Path     string `bson:"path" json:"path"`
	Method   string `bson:"method" json:"method"`
	ToMethod string `bson:"to_method" json:"to_method"`
}

type TrackEndpointMeta struct {
	Disabled bool   `bson:"disabled" json:"disabled"`
	Path     string `bson:"path" json:"path"`
	Method   string `bson:"method" json:"method"`
}

type ValidatePathMeta struct {
	Disabled          bool                   `bson:"disabled" json:"disabled"`
	Path              string                 `bson:"path" json:"path"`
	Method            string                 `bson:"method" json:"method"`
	Schema            map[string]interface{} `bson:"-" json:"schema"`
	SchemaB64         string                 `bson:"schema_b64" json:"schema_b64,omitempty"`
	SchemaCache       interface{}            `bson:"-" json:"-"`
	ErrorResponseCode int                    `bson:"error_response_code" json:"error_response_code"`
}

type ValidateRequestMeta struct {
	Enabled           bool   `bson:"enabled" json:"enabled"`
	Path              string `bson:"path" json:"path"`
	Method            string `bson:"method" json:"method"`
	ErrorResponseCode int    `bson:"error_response_code" json:"error_response_code"`
}

type InternalMeta struct {
	Disabled bool   `bson:"disabled" json:"disabled"`
	Path     string `bson:"path" json:"path"`
	Method   string `bson:"method" json:"method"`
}

type GoPluginMeta struct {
	Disabled   bool   `bson:"disabled" json:"disabled"`
	Path       string `bson:"path" json:"path"`
	Method     string `bson:"method" json:"method"`
	PluginPath string `bson:"plugin_path" json:"plugin_path"`
	SymbolName string `bson:"func_name" json:"func_name"`
}

type PersistGraphQLMeta struct {
	Path      string                 `bson:"path" json:"path"`
	Method    string                 `bson:"method" json:"method"`
	Operation string                 `bson:"operation" json:"operation"`
	Variables map[string]interface{} `bson:"variables" json:"variables"`
}

type RateLimitMeta struct {
	Disabled bool    `bson:"disabled" json:"disabled"`
	Path     string  `bson:"path" json:"path"`
	Method   string  `bson:"method" json:"method"`
	Rate     float64 `bson:"rate" json:"rate"`
	Per      float64 `bson:"per" json:"per"`
}

type ExtendedPathsSet struct {
	Ignored                 []EndPointMeta        `bson:"ignored" json:"ignored,omitempty"`
	WhiteList               []EndPointMeta        `bson:"white_list" json:"white_list,omitempty"`
	BlackList               []EndPointMeta        `bson:"black_list" json:"black_list,omitempty"`
	MockResponse            []MockResponseMeta    `bson:"mock_response" json:"mock_response,omitempty"`
	Cached                  []string              `bson:"cache" json:"cache,omitempty"`
	AdvanceCacheConfig      []CacheMeta           `bson:"advance_cache_config" json:"advance_cache_config,omitempty"`
	Transform               []TemplateMeta        `bson:"transform" json:"transform,omitempty"`
	TransformResponse       []TemplateMeta        `bson:"transform_response" json:"transform_response,omitempty"`
	TransformJQ             []TransformJQMeta     `bson:"transform_jq" json:"transform_jq,omitempty"`
	TransformJQResponse     []TransformJQMeta     `bson:"transform_jq_response" json:"transform_jq_response,omitempty"`
	TransformHeader         []HeaderInjectionMeta `bson:"transform_headers" json:"transform_headers,omitempty"`
	TransformResponseHeader []HeaderInjectionMeta `bson:"transform_response_headers" json:"transform_response_headers,omitempty"`
	HardTimeouts            []HardTimeoutMeta     `bson:"hard_timeouts" json:"hard_timeouts,omitempty"`
	CircuitBreaker          []CircuitBreakerMeta  `bson:"circuit_breakers" json:"circuit_breakers,omitempty"`
	URLRewrite              []URLRewriteMeta      `bson:"url_rewrites" json:"url_rewrites,omitempty"`
	Virtual                 []VirtualMeta         `bson:"virtual" json:"virtual,omitempty"`
	SizeLimit               []RequestSizeMeta     `bson:"size_limits" json:"size_limits,omitempty"`
	MethodTransforms        []MethodTransformMeta `bson:"method_transforms" json:"method_transforms,omitempty"`
	TrackEndpoints          []TrackEndpointMeta   `bson:"track_endpoints" json:"track_endpoints,omitempty"`
	DoNotTrackEndpoints     []TrackEndpointMeta   `bson:"do_not_track_endpoints" json:"do_not_track_endpoints,omitempty"`
	ValidateJSON            []ValidatePathMeta    `bson:"validate_json" json:"validate_json,omitempty"`
	ValidateRequest         []ValidateRequestMeta `bson:"validate_request" json:"validate_request,omitempty"`
	Internal                []InternalMeta        `bson:"internal" json:"internal,omitempty"`
	GoPlugin                []GoPluginMeta        `bson:"go_plugin" json:"go_plugin,omitempty"`
	PersistGraphQL          []PersistGraphQLMeta  `bson:"persist_graphql" json:"persist_graphql"`
	RateLimit               []RateLimitMeta       `bson:"rate_limit" json:"rate_limit"`
}

type VersionDefinition struct {
	Enabled              bool              `bson:"enabled" json:"enabled"`
	Name                 string            `bson:"name" json:"name"`
	Default              string            `bson:"default" json:"default"`
	Location             string            `bson:"location" json:"location"`
	Key                  string            `bson:"key" json:"key"`
	StripPath            bool              `bson:"strip_path" json:"strip_path"`
	StripVersioningData  bool              `bson:"strip_versioning_data" json:"strip_versioning_data"`
	UrlVersioningPattern string            `bson:"url_versioning_pattern" json:"url_versioning_pattern"`
	FallbackToDefault    bool              `bson:"fallback_to_default" json:"fallback_to_default"`
	Versions             map[string]string `bson:"versions" json:"versions"`
	BaseID               string            `bson:"base_id" json:"-"`
}

type VersionPaths struct {
	Ignored   []string `bson:"ignored" json:"ignored"`
	WhiteList []string `bson:"white_list" json:"white_list"`
	BlackList []string `bson:"black_list" json:"black_list"`
}

type VersionInfo struct {
	Name                          string            `bson:"name" json:"name"`
	Expires                       string            `bson:"expires" json:"expires"`
	ExpiresTs                     time.Time         `bson:"-" json:"-"`
	Paths                         VersionPaths      `bson:"paths" json:"paths"`
	UseExtendedPaths              bool              `bson:"use_extended_paths" json:"use_extended_paths"`
	ExtendedPaths                 ExtendedPathsSet  `bson:"extended_paths" json:"extended_paths"`
	GlobalHeaders                 map[string]string `bson:"global_headers" json:"global_headers"`
	GlobalHeadersRemove           []string          `bson:"global_headers_remove" json:"global_headers_remove"`
	GlobalHeadersDisabled         bool              `bson:"global_headers_disabled" json:"global_headers_disabled"`
	GlobalResponseHeaders         map[string]string `bson:"global_response_headers" json:"global_response_headers"`
	GlobalResponseHeadersRemove   []string          `bson:"global_response_headers_remove" json:"global_response_headers_remove"`
	GlobalResponseHeadersDisabled bool              `bson:"global_response_headers_disabled" json:"global_response_headers_disabled"`
	IgnoreEndpointCase            bool              `bson:"ignore_endpoint_case" json:"ignore_endpoint_case"`
	GlobalSizeLimit               int64             `bson:"global_size_limit" json:"global_size_limit"`
	GlobalSizeLimitDisabled       bool              `bson:"global_size_limit_disabled" json:"global_size_limit_disabled"`
	GlobalEnforceTimeout          ReadableDuration  `bson:"global_enforce_timeout" json:"global_enforce_timeout"`
	GlobalEnforceTimeoutDisabled  bool              `bson:"global_enforce_timeout_disabled" json:"global_enforce_timeout_disabled"`
	OverrideTarget                string            `bson:"override_target" json:"override_target"`
}

type VersionData struct {
	NotVersioned   bool                   `bson:"not_versioned" json:"not_versioned"`
	DefaultVersion string                 `bson:"default_version" json:"default_version"`
	Versions       map[string]VersionInfo `bson:"versions" json:"versions"`
}

// The fully populated values of the C++ test support
// (src/gateway/apidef/testing_full_versions.h); change both sides together.

func fullAnyMap() map[string]interface{} {
	return map[string]interface{}{
		"flag":   true,
		"nested": map[string]interface{}{"inner": "x"},
		"num":    1.5,
		"text":   "a<b>&c",
	}
}

func fullStringRegexMap(pattern string) StringRegexMap {
	return StringRegexMap{MatchPattern: pattern, Reverse: true}
}

func fullExtendedPathsSet() ExtendedPathsSet {
	ep := EndPointMeta{
		Disabled:   true,
		Path:       "/ignored/{id}",
		Method:     "GET",
		IgnoreCase: true,
		MethodActions: map[string]EndpointMethodMeta{
			"GET":  {Action: "reply", Code: 200, Data: `{"ok":true}`, Headers: map[string]string{"X-Reply": "yes"}},
			"POST": {Action: "no_action"},
		},
	}
	white := ep
	white.Path = "/white"
	white.MethodActions = nil
	black := ep
	black.Path = "/black"
	black.Disabled = false
	tm := TemplateMeta{
		Disabled:     true,
		TemplateData: TemplateData{Input: "json", Mode: "blob", EnableSession: true, TemplateSource: "<b>{{.x}}</b> & more"},
		Path:         "/transform",
		Method:       "POST",
	}
	tr := tm
	tr.Path = "/transform-response"
	tr.TemplateData.Mode = "file"
	trig := RoutingTrigger{
		On: "any",
		Options: RoutingTriggerOptions{
			HeaderMatches:         map[string]StringRegexMap{"X-H": fullStringRegexMap("^h$")},
			QueryValMatches:       map[string]StringRegexMap{"q": fullStringRegexMap("^q$")},
			PathPartMatches:       map[string]StringRegexMap{"p": fullStringRegexMap("^p$")},
			SessionMetaMatches:    map[string]StringRegexMap{"s": fullStringRegexMap("^s$")},
			RequestContextMatches: map[string]StringRegexMap{"c": fullStringRegexMap("^c$")},
			PayloadMatches:        fullStringRegexMap("body"),
		},
		RewriteTo: "/triggered",
	}
	return ExtendedPathsSet{
		Ignored:   []EndPointMeta{ep},
		WhiteList: []EndPointMeta{white},
		BlackList: []EndPointMeta{black},
		MockResponse: []MockResponseMeta{{Disabled: true, Path: "/mock", Method: "PUT", IgnoreCase: true, Code: 201,
			Body: "created <ok>", Headers: map[string]string{"Content-Type": "text/plain"}}},
		Cached:              []string{"/cache/a", "/cache/b"},
		AdvanceCacheConfig:  []CacheMeta{{Disabled: true, Method: "GET", Path: "/advanced", CacheKeyRegex: "^id=.*$", CacheOnlyResponseCodes: []int{200, 204}, Timeout: 30}},
		Transform:           []TemplateMeta{tm},
		TransformResponse:   []TemplateMeta{tr},
		TransformJQ:         []TransformJQMeta{{Filter: ".body | {a: .x}", Path: "/jq", Method: "POST"}},
		TransformJQResponse: []TransformJQMeta{{Filter: ".", Path: "/jq-response", Method: "GET"}},
		TransformHeader: []HeaderInjectionMeta{{Disabled: true, DeleteHeaders: []string{"X-Remove"},
			AddHeaders: map[string]string{"X-Add": "1"}, Path: "/headers", Method: "GET"}},
		TransformResponseHeader: []HeaderInjectionMeta{{DeleteHeaders: []string{"Server"},
			AddHeaders: map[string]string{"X-Res": "2"}, Path: "/res-headers", Method: "GET", ActOnResponse: true}},
		HardTimeouts: []HardTimeoutMeta{{Disabled: true, Path: "/slow", Method: "GET", TimeOut: 30,
			TimeoutDuration: ReadableDuration(1500 * time.Millisecond)}},
		CircuitBreaker: []CircuitBreakerMeta{{Disabled: true, Path: "/cb", Method: "GET", ThresholdPercent: 0.5,
			Samples: 20, ReturnToServiceAfter: 60, DisableHalfOpenState: true}},
		URLRewrite: []URLRewriteMeta{{Disabled: true, Path: "/rewrite", Method: "GET", MatchPattern: "^/rewrite/(.*)$",
			RewriteTo: "/new/$1", Triggers: []RoutingTrigger{trig}}},
		Virtual: []VirtualMeta{{Disabled: true, ResponseFunctionName: "handle", FunctionSourceType: "blob",
			FunctionSourceURI: "ZnVuY3Rpb24=", Path: "/virtual", Method: "GET", UseSession: true, ProxyOnError: true}},
		SizeLimit:           []RequestSizeMeta{{Disabled: true, Path: "/upload", Method: "POST", SizeLimit: 1048576}},
		MethodTransforms:    []MethodTransformMeta{{Disabled: true, Path: "/method", Method: "GET", ToMethod: "POST"}},
		TrackEndpoints:      []TrackEndpointMeta{{Disabled: true, Path: "/track", Method: "GET"}},
		DoNotTrackEndpoints: []TrackEndpointMeta{{Path: "/no-track", Method: "GET"}},
		ValidateJSON: []ValidatePathMeta{{Disabled: true, Path: "/validate", Method: "POST",
			Schema: map[string]interface{}{"type": "object"}, SchemaB64: "eyJ0eXBlIjoib2JqZWN0In0=", ErrorResponseCode: 422}},
		ValidateRequest: []ValidateRequestMeta{{Enabled: true, Path: "/validate-request", Method: "POST", ErrorResponseCode: 400}},
		Internal:        []InternalMeta{{Disabled: true, Path: "/internal", Method: "GET"}},
		GoPlugin:        []GoPluginMeta{{Disabled: true, Path: "/plugin", Method: "GET", PluginPath: "/plugins/p.so", SymbolName: "Handle"}},
		PersistGraphQL:  []PersistGraphQLMeta{{Path: "/graphql", Method: "POST", Operation: "query Q { a }", Variables: fullAnyMap()}},
		RateLimit:       []RateLimitMeta{{Disabled: true, Path: "/limited", Method: "GET", Rate: 10, Per: 60}},
	}
}

func fullVersionInfo() VersionInfo {
	v := VersionInfo{
		Name:                          "v1",
		Expires:                       "2030-01-02 15:04",
		UseExtendedPaths:              true,
		ExtendedPaths:                 fullExtendedPathsSet(),
		GlobalHeaders:                 map[string]string{"X-Global": "g"},
		GlobalHeadersRemove:           []string{"X-Drop"},
		GlobalHeadersDisabled:         true,
		GlobalResponseHeaders:         map[string]string{"X-Global-Res": "r"},
		GlobalResponseHeadersRemove:   []string{"X-Drop-Res"},
		GlobalResponseHeadersDisabled: true,
		IgnoreEndpointCase:            true,
		GlobalSizeLimit:               2048,
		GlobalSizeLimitDisabled:       true,
		GlobalEnforceTimeout:          ReadableDuration(90 * time.Second),
		GlobalEnforceTimeoutDisabled:  true,
		OverrideTarget:                "http://override.example:8080/",
	}
	v.Paths.Ignored = []string{"/i"}
	v.Paths.WhiteList = []string{"/w"}
	v.Paths.BlackList = []string{"/b"}
	return v
}

func fullVersionDefinition() VersionDefinition {
	return VersionDefinition{
		Enabled:              true,
		Name:                 "v1",
		Default:              "self",
		Location:             "url",
		Key:                  "x-api-version",
		StripPath:            true,
		StripVersioningData:  true,
		UrlVersioningPattern: `^v\d+$`,
		FallbackToDefault:    true,
		Versions:             map[string]string{"v1": "base-api", "v2": "child-api"},
		BaseID:               "base-api",
	}
}

func fullVersionData() VersionData {
	return VersionData{
		NotVersioned:   true,
		DefaultVersion: "v1",
		Versions:       map[string]VersionInfo{"v1": fullVersionInfo()},
	}
}

func init() {
	const dir = "gateway/apidef/testdata/"
	register(dir+"version_definition_full.json", fullVersionDefinition())
	register(dir+"version_data_full.json", fullVersionData())
	// Edge values: the lists of an empty set that are always written, a
	// version with nothing set, a schema held only in its stored form, and a
	// hard time-out without a duration.
	register(dir+"extended_paths_empty.json", ExtendedPathsSet{})
	register(dir+"version_info_empty.json", VersionInfo{})
	register(dir+"version_definition_empty.json", VersionDefinition{})
	register(dir+"validate_path_stored.json", ValidatePathMeta{Path: "/v", Method: "POST", SchemaB64: "eyJ0eXBlIjoib2JqZWN0In0="})
	register(dir+"hard_timeout_no_duration.json", HardTimeoutMeta{Path: "/slow", Method: "GET", TimeOut: 5})
}
