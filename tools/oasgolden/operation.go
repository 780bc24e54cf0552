package main

// The per-operation settings of the gateway extension and their feature
// records (URL rewrite included), as the gateways declare them, and their
// golden values.

import (
	"encoding/json"
	"time"

	"norq/tools/gatewaymodels/models"
)

type Operations map[string]*Operation

type Operation struct {
	Allow                    *Allowance              `bson:"allow,omitempty" json:"allow,omitempty"`
	Block                    *Allowance              `bson:"block,omitempty" json:"block,omitempty"`
	IgnoreAuthentication     *Allowance              `bson:"ignoreAuthentication,omitempty" json:"ignoreAuthentication,omitempty"`
	Internal                 *InternalFlag           `bson:"internal,omitempty" json:"internal,omitempty"`
	TransformRequestMethod   *TransformRequestMethod `bson:"transformRequestMethod,omitempty" json:"transformRequestMethod,omitempty"`
	TransformRequestBody     *TransformBody          `bson:"transformRequestBody,omitempty" json:"transformRequestBody,omitempty"`
	TransformResponseBody    *TransformBody          `bson:"transformResponseBody,omitempty" json:"transformResponseBody,omitempty"`
	TransformRequestHeaders  *TransformHeaders       `bson:"transformRequestHeaders,omitempty" json:"transformRequestHeaders,omitempty"`
	TransformResponseHeaders *TransformHeaders       `bson:"transformResponseHeaders,omitempty" json:"transformResponseHeaders,omitempty"`
	URLRewrite               *URLRewrite             `bson:"urlRewrite,omitempty" json:"urlRewrite,omitempty"`
	Cache                    *CachePlugin            `bson:"cache,omitempty" json:"cache,omitempty"`
	EnforceTimeout           *EnforceTimeout         `bson:"enforceTimeout,omitempty" json:"enforceTimeout,omitempty"`
	ValidateRequest          *ValidateRequest        `bson:"validateRequest,omitempty" json:"validateRequest,omitempty"`
	MockResponse             *MockResponse           `bson:"mockResponse,omitempty" json:"mockResponse,omitempty"`
	VirtualEndpoint          *VirtualEndpoint        `bson:"virtualEndpoint,omitempty" json:"virtualEndpoint,omitempty"`
	PostPlugins              EndpointPostPlugins     `bson:"postPlugins,omitempty" json:"postPlugins,omitempty"`
	CircuitBreaker           *CircuitBreaker         `bson:"circuitBreaker,omitempty" json:"circuitBreaker,omitempty"`
	TrackEndpoint            *TrackEndpoint          `bson:"trackEndpoint,omitempty" json:"trackEndpoint,omitempty"`
	DoNotTrackEndpoint       *TrackEndpoint          `bson:"doNotTrackEndpoint,omitempty" json:"doNotTrackEndpoint,omitempty"`
	RequestSizeLimit         *RequestSizeLimit       `bson:"requestSizeLimit,omitempty" json:"requestSizeLimit,omitempty"`
	RateLimit                *RateLimitEndpoint      `bson:"rateLimit,omitempty" json:"rateLimit,omitempty"`
	ScopeCheck               *OAuth2ScopeCheck       `bson:"scopeCheck,omitempty" json:"scopeCheck,omitempty"`
	Exchange                 *OAuth2Exchange         `bson:"exchange,omitempty" json:"exchange,omitempty"`
}

// InternalFlag is the operation's "internal" block.
type InternalFlag struct {
	Enabled bool `bson:"enabled" json:"enabled"`
}

type Allowance struct {
	Enabled    bool `bson:"enabled" json:"enabled"`
	IgnoreCase bool `bson:"ignoreCase,omitempty" json:"ignoreCase,omitempty"`
}

type TransformRequestMethod struct {
	Enabled  bool   `bson:"enabled" json:"enabled"`
	ToMethod string `bson:"toMethod" json:"toMethod"`
}

type TransformBody struct {
	Enabled bool                    `bson:"enabled" json:"enabled"`
	Format  models.RequestInputType `bson:"format" json:"format"`
	Path    string                  `bson:"path,omitempty" json:"path,omitempty"`
	Body    string                  `bson:"body,omitempty" json:"body,omitempty"`
}

type CachePlugin struct {
	Enabled            bool   `bson:"enabled" json:"enabled"`
	CacheByRegex       string `bson:"cacheByRegex,omitempty" json:"cacheByRegex,omitempty"`
	CacheResponseCodes []int  `bson:"cacheResponseCodes,omitempty" json:"cacheResponseCodes,omitempty"`
	Timeout            int64  `bson:"timeout,omitempty" json:"timeout,omitempty"`
}

type EnforceTimeout struct {
	Enabled  bool             `bson:"enabled" json:"enabled"`
	Value    int              `bson:"value" json:"value"`
	Duration ReadableDuration `bson:"duration,omitempty" json:"duration,omitempty"`
}

type ValidateRequest struct {
	Enabled           bool `bson:"enabled" json:"enabled"`
	ErrorResponseCode int  `bson:"errorResponseCode,omitempty" json:"errorResponseCode,omitempty"`
}

type MockResponse struct {
	Enabled         bool             `bson:"enabled" json:"enabled"`
	Code            int              `bson:"code,omitempty" json:"code,omitempty"`
	Body            string           `bson:"body,omitempty" json:"body,omitempty"`
	Headers         Headers          `bson:"headers,omitempty" json:"headers,omitempty"`
	FromOASExamples *FromOASExamples `bson:"fromOASExamples,omitempty" json:"fromOASExamples,omitempty"`
}

type FromOASExamples struct {
	Enabled     bool   `bson:"enabled" json:"enabled"`
	Code        int    `bson:"code,omitempty" json:"code,omitempty"`
	ContentType string `bson:"contentType,omitempty" json:"contentType,omitempty"`
	ExampleName string `bson:"exampleName,omitempty" json:"exampleName,omitempty"`
}

type VirtualEndpoint struct {
	Enabled        bool   `bson:"enabled" json:"enabled"`
	Name           string `bson:"name,omitempty" json:"name,omitempty"`
	FunctionName   string `bson:"functionName" json:"functionName"`
	Path           string `bson:"path,omitempty" json:"path,omitempty"`
	Body           string `bson:"body,omitempty" json:"body,omitempty"`
	ProxyOnError   bool   `bson:"proxyOnError,omitempty" json:"proxyOnError,omitempty"`
	RequireSession bool   `bson:"requireSession,omitempty" json:"requireSession,omitempty"`
}

// MarshalJSON writes a name given only as "name" under "functionName".
func (v VirtualEndpoint) MarshalJSON() ([]byte, error) {
	type alias VirtualEndpoint
	out := alias(v)
	if out.FunctionName == "" && out.Name != "" {
		out.FunctionName, out.Name = out.Name, ""
	}
	return json.Marshal(out)
}

type EndpointPostPlugin struct {
	Enabled      bool   `bson:"enabled" json:"enabled"`
	Name         string `bson:"name,omitempty" json:"name,omitempty"`
	FunctionName string `bson:"functionName" json:"functionName"`
	Path         string `bson:"path" json:"path"`
}

// MarshalJSON writes a name given only as "name" under "functionName".
func (p EndpointPostPlugin) MarshalJSON() ([]byte, error) {
	type alias EndpointPostPlugin
	out := alias(p)
	if out.FunctionName == "" && out.Name != "" {
		out.FunctionName, out.Name = out.Name, ""
	}
	return json.Marshal(out)
}

type EndpointPostPlugins []EndpointPostPlugin

type CircuitBreaker struct {
	Enabled              bool    `bson:"enabled" json:"enabled"`
	Threshold            float64 `bson:"threshold" json:"threshold"`
	SampleSize           int64   `bson:"sampleSize" json:"sampleSize"`
	CoolDownPeriod       int     `bson:"coolDownPeriod" json:"coolDownPeriod"`
	HalfOpenStateEnabled bool    `bson:"halfOpenStateEnabled" json:"halfOpenStateEnabled"`
}

type TrackEndpoint struct {
	Enabled bool `bson:"enabled" json:"enabled"`
}

type RequestSizeLimit struct {
	Enabled bool  `bson:"enabled" json:"enabled"`
	Value   int64 `bson:"value" json:"value"`
}

type URLRewrite struct {
	Enabled   bool                 `bson:"enabled" json:"enabled"`
	Pattern   string               `bson:"pattern,omitempty" json:"pattern,omitempty"`
	RewriteTo string               `bson:"rewriteTo,omitempty" json:"rewriteTo,omitempty"`
	Triggers  []*URLRewriteTrigger `bson:"triggers,omitempty" json:"triggers,omitempty"`
}

type URLRewriteCondition string

type URLRewriteInput string

type URLRewriteTrigger struct {
	Condition URLRewriteCondition `bson:"condition" json:"condition"`
	Rules     []*URLRewriteRule   `bson:"rules,omitempty" json:"rules,omitempty"`
	RewriteTo string              `bson:"rewriteTo" json:"rewriteTo"`
}

type URLRewriteRule struct {
	In      URLRewriteInput `bson:"in" json:"in"`
	Name    string          `bson:"name,omitempty" json:"name,omitempty"`
	Pattern string          `bson:"pattern" json:"pattern"`
	Negate  bool            `bson:"negate,omitempty" json:"negate,omitempty"`
}

func fullOperation() *Operation {
	return &Operation{
		Allow:                  &Allowance{Enabled: true, IgnoreCase: true},
		Block:                  &Allowance{},
		IgnoreAuthentication:   &Allowance{Enabled: true},
		Internal:               &InternalFlag{Enabled: true},
		TransformRequestMethod: &TransformRequestMethod{Enabled: true, ToMethod: "POST"},
		TransformRequestBody:   &TransformBody{Enabled: true, Format: "json", Body: "e3t9fQ=="},
		TransformResponseBody:  &TransformBody{Format: "xml", Path: "/t/resp.tmpl"},
		TransformRequestHeaders: &TransformHeaders{Enabled: true, Remove: []string{"X-Drop"},
			Add: Headers{{Name: "X-Add", Value: "v"}}},
		TransformResponseHeaders: &TransformHeaders{Enabled: true},
		URLRewrite: &URLRewrite{Enabled: true, Pattern: "^/old/(.*)", RewriteTo: "/new/$1",
			Triggers: []*URLRewriteTrigger{{Condition: "any", RewriteTo: "/alt",
				Rules: []*URLRewriteRule{{In: "query", Name: "q", Pattern: ".*"},
					{In: "header", Name: "A", Pattern: "x", Negate: true},
					{In: "requestBody", Pattern: "b"}}}}},
		Cache:           &CachePlugin{Enabled: true, CacheByRegex: "id=[0-9]+", CacheResponseCodes: []int{200}, Timeout: 60},
		EnforceTimeout:  &EnforceTimeout{Enabled: true, Value: 2, Duration: ReadableDuration(1500 * time.Millisecond)},
		ValidateRequest: &ValidateRequest{Enabled: true, ErrorResponseCode: 422},
		MockResponse: &MockResponse{Enabled: true, Code: 200, Body: `{"ok":true}`,
			Headers:         Headers{{Name: "Content-Type", Value: "application/json"}},
			FromOASExamples: &FromOASExamples{Enabled: true, Code: 200, ContentType: "application/json", ExampleName: "first"}},
		VirtualEndpoint: &VirtualEndpoint{Enabled: true, FunctionName: "respond", Path: "/v/respond.js",
			ProxyOnError: true, RequireSession: true},
		PostPlugins: EndpointPostPlugins{{Enabled: true, FunctionName: "after", Path: "/p/after.so"},
			{Name: "second", Path: "/p/second.so"}},
		CircuitBreaker:     &CircuitBreaker{Enabled: true, Threshold: 0.5, SampleSize: 10, CoolDownPeriod: 30, HalfOpenStateEnabled: true},
		TrackEndpoint:      &TrackEndpoint{Enabled: true},
		DoNotTrackEndpoint: &TrackEndpoint{Enabled: true},
		RequestSizeLimit:   &RequestSizeLimit{Enabled: true, Value: 2048},
		RateLimit:          &RateLimitEndpoint{Enabled: true, Rate: 5, Per: ReadableDuration(time.Second)},
		ScopeCheck:         &OAuth2ScopeCheck{Enabled: true},
		Exchange:           &OAuth2Exchange{Enabled: boolPtr(false)},
	}
}

func init() {
	register("gateway/apidef/oas/testdata/middleware_full.json", &Middleware{
		Global: fullGlobal(),
		Operations: Operations{
			"usersGET": fullOperation(),
			"petsPOST": {VirtualEndpoint: &VirtualEndpoint{Name: "legacy", Body: "ZnVuYw=="}},
		},
		McpTools: MCPPrimitives{"tool": {Operation: Operation{Allow: &Allowance{Enabled: true}}}},
	})
}
