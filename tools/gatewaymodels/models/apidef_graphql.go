package models

import (
	"encoding/json"
	"time"
)

// GraphQL settings, error overrides and rate-limit smoothing of the API
// definition, as the gateways declare them.

type GraphQLExecutionMode string
type GraphQLConfigVersion string
type GraphQLEngineDataSourceKind string
type SubscriptionType string

// ResponseFlag is the gateway's error classification (its errors package).
type ResponseFlag string

type GraphQLConfig struct {
	Enabled                 bool                       `bson:"enabled" json:"enabled"`
	ExecutionMode           GraphQLExecutionMode       `bson:"execution_mode" json:"execution_mode"`
	Version                 GraphQLConfigVersion       `bson:"version" json:"version"`
	Schema                  string                     `bson:"schema" json:"schema"`
	LastSchemaUpdate        *time.Time                 `bson:"last_schema_update" json:"last_schema_update,omitempty"`
	TypeFieldConfigurations []TypeFieldConfiguration   `bson:"type_field_configurations" json:"type_field_configurations"`
	GraphQLPlayground       GraphQLPlayground          `bson:"playground" json:"playground"`
	Engine                  GraphQLEngineConfig        `bson:"engine" json:"engine"`
	Proxy                   GraphQLProxyConfig         `bson:"proxy" json:"proxy"`
	Subgraph                GraphQLSubgraphConfig      `bson:"subgraph" json:"subgraph"`
	Supergraph              GraphQLSupergraphConfig    `bson:"supergraph" json:"supergraph"`
	Introspection           GraphQLIntrospectionConfig `bson:"introspection" json:"introspection"`
}

type TypeFieldConfiguration struct {
	TypeName                 string                `bson:"type_name" json:"type_name"`
	FieldName                string                `bson:"field_name" json:"field_name"`
	Mapping                  *MappingConfiguration `bson:"mapping" json:"mapping"`
	DataSource               SourceConfig          `bson:"data_source" json:"data_source"`
	DataSourcePlannerFactory interface{}           `bson:"-" json:"-"`
}

type MappingConfiguration struct {
	Disabled bool   `bson:"disabled" json:"disabled"`
	Path     string `bson:"path" json:"path"`
}

type SourceConfig struct {
	Name   string          `bson:"kind" json:"kind"`
	Config json.RawMessage `bson:"data_source_config" json:"data_source_config"`
}

type GraphQLPlayground struct {
	Enabled bool   `bson:"enabled" json:"enabled"`
	Path    string `bson:"path" json:"path"`
}

type GraphQLEngineConfig struct {
	FieldConfigs  []GraphQLFieldConfig      `bson:"field_configs" json:"field_configs"`
	DataSources   []GraphQLEngineDataSource `bson:"data_sources" json:"data_sources"`
	GlobalHeaders []VQKGlobalHeader         `bson:"global_headers" json:"global_headers"`
}

type GraphQLFieldConfig struct {
	TypeName              string   `bson:"type_name" json:"type_name"`
	FieldName             string   `bson:"field_name" json:"field_name"`
	DisableDefaultMapping bool     `bson:"disable_default_mapping" json:"disable_default_mapping"`
	Path                  []string `bson:"path" json:"path"`
}

type GraphQLEngineDataSource struct {
	Kind       GraphQLEngineDataSourceKind `bson:"kind" json:"kind"`
	Name       string                      `bson:"name" json:"name"`
	Internal   bool                        `bson:"internal" json:"internal"`
	RootFields []GraphQLTypeFields         `bson:"root_fields" json:"root_fields"`
	Config     json.RawMessage             `bson:"config" json:"config"`
}

type GraphQLTypeFields struct {
	Type   string   `bson:"type" json:"type"`
	Fields []string `bson:"fields" json:"fields"`
}

type VQKGlobalHeader struct {
	Key   string `bson:"key" json:"key"`
	Value string `bson:"value" json:"value"`
}

type GraphQLProxyConfig struct {
	Features              GraphQLProxyFeaturesConfig             `bson:"features" json:"features"`
	AuthHeaders           map[string]string                      `bson:"auth_headers" json:"auth_headers"`
	SubscriptionType      SubscriptionType                       `bson:"subscription_type" json:"subscription_type,omitempty"`
	SSEUsePost            bool                                   `bson:"sse_use_post" json:"sse_use_post"`
	RequestHeaders        map[string]string                      `bson:"request_headers" json:"request_headers"`
	UseResponseExtensions GraphQLResponseExtensions              `bson:"use_response_extensions" json:"use_response_extensions"`
	RequestHeadersRewrite map[string]RequestHeadersRewriteConfig `bson:"request_headers_rewrite" json:"request_headers_rewrite"`
}

type GraphQLProxyFeaturesConfig struct {
	UseImmutableHeaders bool `bson:"use_immutable_headers" json:"use_immutable_headers"`
}

type GraphQLResponseExtensions struct {
	OnErrorForwarding bool `bson:"on_error_forwarding" json:"on_error_forwarding"`
}

type RequestHeadersRewriteConfig struct {
	Value  string `bson:"value" json:"value"`
	Remove bool   `bson:"remove" json:"remove"`
}

type GraphQLSubgraphConfig struct {
	SDL string `bson:"sdl" json:"sdl"`
}

type GraphQLSupergraphConfig struct {
	UpdatedAt            *time.Time              `bson:"updated_at" json:"updated_at,omitempty"`
	Subgraphs            []GraphQLSubgraphEntity `bson:"subgraphs" json:"subgraphs"`
	MergedSDL            string                  `bson:"merged_sdl" json:"merged_sdl"`
	GlobalHeaders        map[string]string       `bson:"global_headers" json:"global_headers"`
	DisableQueryBatching bool                    `bson:"disable_query_batching" json:"disable_query_batching"`
}

type GraphQLSubgraphEntity struct {
	APIID            string            `bson:"api_id" json:"api_id"`
	Name             string            `bson:"name" json:"name"`
	URL              string            `bson:"url" json:"url"`
	SDL              string            `bson:"sdl" json:"sdl"`
	Headers          map[string]string `bson:"headers" json:"headers"`
	SubscriptionType SubscriptionType  `bson:"subscription_type" json:"subscription_type,omitempty"`
	SSEUsePost       bool              `bson:"sse_use_post" json:"sse_use_post"`
}

type GraphQLIntrospectionConfig struct {
	Disabled bool `bson:"disabled" json:"disabled"`
}

type ErrorOverridesMap map[string][]ErrorOverride

type ErrorOverride struct {
	Match        *ErrorMatcher `bson:"match,omitempty" json:"match,omitempty"`
	Response     ErrorResponse `bson:"response" json:"response"`
	textTemplate interface{}   `bson:"-" json:"-" ignored:"true"`
	htmlTemplate interface{}   `bson:"-" json:"-" ignored:"true"`
}

type ErrorMatcher struct {
	Flag            ResponseFlag `bson:"flag,omitempty" json:"flag,omitempty"`
	MessagePattern  string       `bson:"message_pattern,omitempty" json:"message_pattern,omitempty"`
	BodyField       string       `bson:"body_field,omitempty" json:"body_field,omitempty"`
	BodyValue       string       `bson:"body_value,omitempty" json:"body_value,omitempty"`
	CompiledPattern interface{}  `bson:"-" json:"-" ignored:"true"`
}

type ErrorResponse struct {
	StatusCode int               `bson:"status_code" json:"status_code"`
	Body       string            `bson:"body,omitempty" json:"body,omitempty"`
	Message    string            `bson:"message,omitempty" json:"message,omitempty"`
	Template   string            `bson:"template,omitempty" json:"template,omitempty"`
	Headers    map[string]string `bson:"headers,omitempty" json:"headers,omitempty"`
}

type RateLimitSmoothing struct {
	Enabled   bool    `bson:"enabled" json:"enabled"`
	Threshold int64   `bson:"threshold" json:"threshold"`
	Trigger   float64 `bson:"trigger" json:"trigger"`
	Step      int64   `bson:"step" json:"step"`
	Delay     int64   `bson:"delay" json:"delay"`
}

// IsZero is the omitzero test of the records that carry smoothing: a
// disabled (or absent) record counts as zero.
func (r *RateLimitSmoothing) IsZero() bool { return r == nil || !r.Enabled }

// The gateway's twins of the RPC request records; they travel only on the
// RPC stream, by field name.
type DefRequest struct {
	OrgId   string
	Tags    []string
	LoadOAS bool
}

type GroupLoginRequest struct {
	UserKey   string
	GroupID   string
	ForceSync bool
	Node      []byte
}

type GroupKeySpaceRequest struct {
	OrgID   string
	GroupID string
}

type InboundData struct {
	KeyName      string
	Value        string
	SessionState string
	Timeout      int64
	Per          int64
	Expire       int64
}

func fullGraphQLConfig() GraphQLConfig {
	updated := time.Date(2024, 3, 5, 10, 20, 30, 123456700, time.FixedZone("", 7200))
	supergraphUpdated := time.Unix(1700000000, 0).UTC()
	return GraphQLConfig{
		Enabled:          true,
		ExecutionMode:    "executionEngine",
		Version:          "3",
		Schema:           "type Query { user(id: ID!): User } # <b> & \u2028",
		LastSchemaUpdate: &updated,
		TypeFieldConfigurations: []TypeFieldConfiguration{
			{
				TypeName:  "Query",
				FieldName: "user",
				Mapping:   &MappingConfiguration{Disabled: true, Path: "user.id"},
				DataSource: SourceConfig{
					Name:   "HTTPJSONDataSource",
					Config: json.RawMessage(`{"url": "http://users/<id>", "n": [1, 2]}`),
				},
			},
			{},
		},
		GraphQLPlayground: GraphQLPlayground{Enabled: true, Path: "/playground"},
		Engine: GraphQLEngineConfig{
			FieldConfigs: []GraphQLFieldConfig{{
				TypeName:              "User",
				FieldName:             "name",
				DisableDefaultMapping: true,
				Path:                  []string{"profile", "name"},
			}},
			DataSources: []GraphQLEngineDataSource{{
				Kind:     "REST",
				Name:     "users",
				Internal: true,
				RootFields: []GraphQLTypeFields{
					{Type: "Query", Fields: []string{"user", "users"}},
					{Type: "Mutation", Fields: []string{}},
				},
				Config: json.RawMessage(`{"method":"GET","headers":{"X-A":"b"}}`),
			}},
			GlobalHeaders: []VQKGlobalHeader{{Key: "X-Global", Value: "on"}},
		},
		Proxy: GraphQLProxyConfig{
			Features:              GraphQLProxyFeaturesConfig{UseImmutableHeaders: true},
			AuthHeaders:           map[string]string{"Authorization": "Bearer t", "X-Key": "k"},
			SubscriptionType:      "graphql-transport-ws",
			SSEUsePost:            true,
			RequestHeaders:        map[string]string{"X-Req": "1"},
			UseResponseExtensions: GraphQLResponseExtensions{OnErrorForwarding: true},
			RequestHeadersRewrite: map[string]RequestHeadersRewriteConfig{
				"X-Old":  {Value: "new", Remove: true},
				"X-Keep": {},
			},
		},
		Subgraph: GraphQLSubgraphConfig{SDL: "extend type Query { me: User }"},
		Supergraph: GraphQLSupergraphConfig{
			UpdatedAt: &supergraphUpdated,
			Subgraphs: []GraphQLSubgraphEntity{{
				APIID:            "sub-api",
				Name:             "accounts",
				URL:              "http://accounts:4001/query",
				SDL:              `type User @key(fields: "id") { id: ID! }`,
				Headers:          map[string]string{"X-Sub": "s"},
				SubscriptionType: "sse",
				SSEUsePost:       true,
			}},
			MergedSDL:            "type Query { me: User }",
			GlobalHeaders:        map[string]string{"X-Super": "g"},
			DisableQueryBatching: true,
		},
		Introspection: GraphQLIntrospectionConfig{Disabled: true},
	}
}

func fullErrorOverridesMap() ErrorOverridesMap {
	return ErrorOverridesMap{
		"5xx": {
			{
				Match: &ErrorMatcher{
					Flag:           "URT",
					MessagePattern: "^upstream (timed out|refused)$",
					BodyField:      "error.code",
					BodyValue:      "E42",
				},
				Response: ErrorResponse{
					StatusCode: 504,
					Body:       `{"error":"<upstream>"}`,
					Message:    "Upstream & gone",
					Template:   "{{.Message}}",
					Headers:    map[string]string{"Retry-After": "30", "Content-Type": "application/json"},
				},
			},
			{Response: ErrorResponse{StatusCode: 500}},
		},
		"404": {},
	}
}

func init() {
	register("gateway/apidef/testdata/graphql_full.json", fullGraphQLConfig())
	register("gateway/apidef/testdata/graphql_empty.json", GraphQLConfig{})
	register("gateway/apidef/testdata/error_overrides_full.json", fullErrorOverridesMap())
}
