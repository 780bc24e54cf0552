package main

// The middleware section of the gateway extension (the global block, its
// plugins, traffic logs and switches), as the gateways declare it, and its
// golden values.

import (
	"encoding/json"
	"time"

	"norq/tools/gatewaymodels/models"
)

type Middleware struct {
	Global       *Global       `bson:"global,omitempty" json:"global,omitempty"`
	Operations   Operations    `bson:"operations,omitempty" json:"operations,omitempty"`
	McpTools     MCPPrimitives `bson:"mcpTools,omitempty" json:"mcpTools,omitempty"`
	McpResources MCPPrimitives `bson:"mcpResources,omitempty" json:"mcpResources,omitempty"`
	McpPrompts   MCPPrimitives `bson:"mcpPrompts,omitempty" json:"mcpPrompts,omitempty"`
}

type Global struct {
	PluginConfig              *PluginConfig             `bson:"pluginConfig,omitempty" json:"pluginConfig,omitempty"`
	CORS                      *CORS                     `bson:"cors,omitempty" json:"cors,omitempty"`
	PrePlugin                 *PrePlugin                `bson:"prePlugin,omitempty" json:"prePlugin,omitempty"`
	PrePlugins                CustomPlugins             `bson:"prePlugins,omitempty" json:"prePlugins,omitempty"`
	PostAuthenticationPlugin  *PostAuthenticationPlugin `bson:"postAuthenticationPlugin,omitempty" json:"postAuthenticationPlugin,omitempty"`
	PostAuthenticationPlugins CustomPlugins             `bson:"postAuthenticationPlugins,omitempty" json:"postAuthenticationPlugins,omitempty"`
	PostPlugin                *PostPlugin               `bson:"postPlugin,omitempty" json:"postPlugin,omitempty"`
	PostPlugins               CustomPlugins             `bson:"postPlugins,omitempty" json:"postPlugins,omitempty"`
	ResponsePlugin            *ResponsePlugin           `bson:"responsePlugin,omitempty" json:"responsePlugin,omitempty"`
	ResponsePlugins           CustomPlugins             `bson:"responsePlugins,omitempty" json:"responsePlugins,omitempty"`
	Cache                     *Cache                    `bson:"cache,omitempty" json:"cache,omitempty"`
	TransformRequestHeaders   *TransformHeaders         `bson:"transformRequestHeaders,omitempty" json:"transformRequestHeaders,omitempty"`
	TransformResponseHeaders  *TransformHeaders         `bson:"transformResponseHeaders,omitempty" json:"transformResponseHeaders,omitempty"`
	ContextVariables          *ContextVariables         `bson:"contextVariables,omitempty" json:"contextVariables,omitempty"`
	TrafficLogs               *TrafficLogs              `bson:"trafficLogs,omitempty" json:"trafficLogs,omitempty"`
	RequestSizeLimit          *GlobalRequestSizeLimit   `bson:"requestSizeLimit,omitempty" json:"requestSizeLimit,omitempty"`
	IgnoreCase                *IgnoreCase               `bson:"ignoreCase,omitempty" json:"ignoreCase,omitempty"`
	SkipRateLimit             bool                      `bson:"skipRateLimit,omitempty" json:"skipRateLimit,omitempty"`
	SkipQuota                 bool                      `bson:"skipQuota,omitempty" json:"skipQuota,omitempty"`
	SkipQuotaReset            bool                      `bson:"skipQuotaReset,omitempty" json:"skipQuotaReset,omitempty"`
}

// MarshalJSON folds a present singular plugin block into its list.
func (g Global) MarshalJSON() ([]byte, error) {
	type alias Global
	out := alias(g)
	if g.PrePlugin != nil {
		out.PrePlugins, out.PrePlugin = g.PrePlugin.Plugins, nil
	}
	if g.PostAuthenticationPlugin != nil {
		out.PostAuthenticationPlugins, out.PostAuthenticationPlugin = g.PostAuthenticationPlugin.Plugins, nil
	}
	if g.PostPlugin != nil {
		out.PostPlugins, out.PostPlugin = g.PostPlugin.Plugins, nil
	}
	if g.ResponsePlugin != nil {
		out.ResponsePlugins, out.ResponsePlugin = g.ResponsePlugin.Plugins, nil
	}
	return json.Marshal(out)
}

type PluginConfig struct {
	Driver models.MiddlewareDriver `bson:"driver,omitempty" json:"driver,omitempty"`
	Bundle *PluginBundle           `bson:"bundle,omitempty" json:"bundle,omitempty"`
	Data   *PluginConfigData       `bson:"data,omitempty" json:"data,omitempty"`
}

type PluginBundle struct {
	Enabled bool   `bson:"enabled" json:"enabled"`
	Path    string `bson:"path" json:"path"`
}

type PluginConfigData struct {
	Enabled bool                   `bson:"enabled" json:"enabled"`
	Value   map[string]interface{} `bson:"value" json:"value"`
}

type CustomPlugin struct {
	Enabled        bool   `bson:"enabled" json:"enabled"`
	FunctionName   string `bson:"functionName" json:"functionName"`
	Path           string `bson:"path" json:"path"`
	Code           string `bson:"code,omitempty" json:"code,omitempty"`
	RawBodyOnly    bool   `bson:"rawBodyOnly,omitempty" json:"rawBodyOnly,omitempty"`
	RequireSession bool   `bson:"requireSession,omitempty" json:"requireSession,omitempty"`
}

type CustomPlugins []CustomPlugin

type PrePlugin struct {
	Plugins CustomPlugins `bson:"plugins,omitempty" json:"plugins,omitempty"`
}

type PostAuthenticationPlugin PrePlugin

type PostPlugin PrePlugin

type ResponsePlugin PrePlugin

type CORS struct {
	Enabled            bool     `bson:"enabled" json:"enabled"`
	MaxAge             int      `bson:"maxAge,omitempty" json:"maxAge,omitempty"`
	AllowCredentials   bool     `bson:"allowCredentials,omitempty" json:"allowCredentials,omitempty"`
	ExposedHeaders     []string `bson:"exposedHeaders,omitempty" json:"exposedHeaders,omitempty"`
	AllowedHeaders     []string `bson:"allowedHeaders,omitempty" json:"allowedHeaders,omitempty"`
	OptionsPassthrough bool     `bson:"optionsPassthrough,omitempty" json:"optionsPassthrough,omitempty"`
	Debug              bool     `bson:"debug,omitempty" json:"debug,omitempty"`
	AllowedOrigins     []string `bson:"allowedOrigins,omitempty" json:"allowedOrigins,omitempty"`
	AllowedMethods     []string `bson:"allowedMethods,omitempty" json:"allowedMethods,omitempty"`
}

type Cache struct {
	Enabled                    bool     `bson:"enabled" json:"enabled"`
	Timeout                    int64    `bson:"timeout,omitempty" json:"timeout,omitempty"`
	CacheAllSafeRequests       bool     `bson:"cacheAllSafeRequests,omitempty" json:"cacheAllSafeRequests,omitempty"`
	CacheResponseCodes         []int    `bson:"cacheResponseCodes,omitempty" json:"cacheResponseCodes,omitempty"`
	CacheByHeaders             []string `bson:"cacheByHeaders,omitempty" json:"cacheByHeaders,omitempty"`
	EnableUpstreamCacheControl bool     `bson:"enableUpstreamCacheControl,omitempty" json:"enableUpstreamCacheControl,omitempty"`
	ControlTTLHeaderName       string   `bson:"controlTTLHeaderName,omitempty" json:"controlTTLHeaderName,omitempty"`
}

type TransformHeaders struct {
	Enabled bool     `bson:"enabled" json:"enabled"`
	Remove  []string `bson:"remove,omitempty" json:"remove,omitempty"`
	Add     Headers  `bson:"add,omitempty" json:"add,omitempty"`
}

type TrafficLogs struct {
	Enabled               bool                   `bson:"enabled" json:"enabled"`
	TagHeaders            []string               `bson:"tagHeaders" json:"tagHeaders,omitempty"`
	CustomRetentionPeriod ReadableDuration       `bson:"customRetentionPeriod,omitempty" json:"customRetentionPeriod,omitempty"`
	Plugins               CustomAnalyticsPlugins `bson:"plugins,omitempty" json:"plugins,omitempty"`
}

type CustomAnalyticsPlugins []CustomPlugin

type GlobalRequestSizeLimit struct {
	Enabled bool  `bson:"enabled" json:"enabled"`
	Value   int64 `bson:"value" json:"value"`
}

type ContextVariables struct {
	Enabled bool `bson:"enabled" json:"enabled"`
}

type IgnoreCase struct {
	Enabled bool `bson:"enabled" json:"enabled"`
}

func fullGlobal() *Global {
	a := CustomPlugin{Enabled: true, FunctionName: "pre", Path: "/p/pre.so", Code: "x<y&z",
		RawBodyOnly: true, RequireSession: true}
	b := CustomPlugin{FunctionName: "b", Path: "/p/b.so"}
	return &Global{
		PluginConfig: &PluginConfig{Driver: "goplugin",
			Bundle: &PluginBundle{Enabled: true, Path: "bundle.zip"},
			Data:   &PluginConfigData{Enabled: true, Value: map[string]interface{}{"n": 1.5, "s": "v", "l": []interface{}{true, nil}}}},
		CORS: &CORS{Enabled: true, MaxAge: 24, AllowCredentials: true, ExposedHeaders: []string{"X-E"},
			AllowedHeaders: []string{"X-A"}, OptionsPassthrough: true, Debug: true,
			AllowedOrigins: []string{"https://a.example"}, AllowedMethods: []string{"GET", "POST"}},
		PrePlugins:                CustomPlugins{a, b},
		PostAuthenticationPlugins: CustomPlugins{b},
		PostPlugins:               CustomPlugins{a},
		ResponsePlugins:           CustomPlugins{b, a},
		Cache: &Cache{Enabled: true, Timeout: 30, CacheAllSafeRequests: true, CacheResponseCodes: []int{200, 404},
			CacheByHeaders: []string{"Accept"}, EnableUpstreamCacheControl: true, ControlTTLHeaderName: "X-TTL"},
		TransformRequestHeaders:  &TransformHeaders{Enabled: true, Remove: []string{"X-R"}, Add: Headers{{Name: "X-A", Value: "1"}}},
		TransformResponseHeaders: &TransformHeaders{Enabled: false, Add: Headers{{Name: "X-B", Value: "2"}, {Name: "X-C", Value: "3"}}},
		ContextVariables:         &ContextVariables{Enabled: true},
		TrafficLogs: &TrafficLogs{Enabled: true, TagHeaders: []string{"X-Team"},
			CustomRetentionPeriod: ReadableDuration(time.Hour),
			Plugins:               CustomAnalyticsPlugins{{Enabled: true, FunctionName: "mask", Path: "/p/analytics.so"}}},
		RequestSizeLimit: &GlobalRequestSizeLimit{Enabled: true, Value: 1048576},
		IgnoreCase:       &IgnoreCase{Enabled: true},
		SkipRateLimit:    true, SkipQuota: true, SkipQuotaReset: true,
	}
}

func init() {
	register("gateway/apidef/oas/testdata/global_full.json", fullGlobal())
	a := CustomPlugin{Enabled: true, FunctionName: "A", Path: "A.so"}
	b := CustomPlugin{FunctionName: "B", Path: "B.so"}
	c := CustomPlugin{FunctionName: "C", Path: "C.so"}
	register("gateway/apidef/oas/testdata/global_singular_plugins.json", &Global{
		PrePlugin: &PrePlugin{Plugins: CustomPlugins{a}}, PrePlugins: CustomPlugins{b, c},
		PostAuthenticationPlugin: &PostAuthenticationPlugin{}, PostAuthenticationPlugins: CustomPlugins{b},
		PostPlugin:     &PostPlugin{Plugins: CustomPlugins{c}},
		ResponsePlugin: nil, ResponsePlugins: CustomPlugins{a},
	})
}
