package main

// The MCP primitives of the middleware section and the MCP-server
// extension "x-vorl-mcp-server", as the gateways declare them, and their
// golden values.

import "time"

type SecurityRequirement map[string][]string

type MCPPrimitives map[string]*MCPPrimitive

type MCPPrimitive struct {
	Operation `bson:",inline" json:",inline"`
	Security  []SecurityRequirement `bson:"security,omitempty" json:"security,omitempty"`
}

type VorlMCPServer struct {
	Primitives []VorlMCPServerPrimitive `bson:"primitives,omitempty" json:"primitives,omitempty"`
}

type VorlMCPServerPrimitive struct {
	Source                  VorlMCPServerSource                  `bson:"source" json:"source"`
	Name                    string                               `bson:"name,omitempty" json:"name,omitempty"`
	Description             string                               `bson:"description,omitempty" json:"description,omitempty"`
	Annotations             *DerivedToolAnnotations              `bson:"annotations,omitempty" json:"annotations,omitempty"`
	Parameters              []VorlMCPServerParameter             `bson:"parameters,omitempty" json:"parameters,omitempty"`
	Allow                   *bool                                `bson:"allow,omitempty" json:"allow,omitempty"`
	InputSchema             map[string]interface{}               `bson:"-" json:"inputSchema,omitempty"`
	OutputSchema            map[string]interface{}               `bson:"-" json:"outputSchema,omitempty"`
	ParameterLocations      map[string]string                    `bson:"-" json:"parameterLocations,omitempty"`
	ParameterSourceNames    map[string]string                    `bson:"-" json:"parameterSourceNames,omitempty"`
	ParameterSerializations map[string]DerivedParamSerialization `bson:"-" json:"parameterSerializations,omitempty"`
	ParameterOrder          []string                             `bson:"-" json:"parameterOrder,omitempty"`
	RequestBodyContentType  string                               `bson:"-" json:"requestBodyContentType,omitempty"`
}

type VorlMCPServerSource struct {
	OperationID string `bson:"operationId,omitempty" json:"operationId,omitempty"`
	Path        string `bson:"path,omitempty" json:"path,omitempty"`
	Method      string `bson:"method,omitempty" json:"method,omitempty"`
}

type VorlMCPServerParameter struct {
	Param       string `bson:"param,omitempty" json:"param,omitempty"`
	Name        string `bson:"name,omitempty" json:"name,omitempty"`
	Description string `bson:"description,omitempty" json:"description,omitempty"`
}

type DerivedToolAnnotations struct {
	Title           string `bson:"title,omitempty" json:"title,omitempty"`
	ReadOnlyHint    *bool  `bson:"readOnlyHint,omitempty" json:"readOnlyHint,omitempty"`
	DestructiveHint *bool  `bson:"destructiveHint,omitempty" json:"destructiveHint,omitempty"`
	IdempotentHint  *bool  `bson:"idempotentHint,omitempty" json:"idempotentHint,omitempty"`
	OpenWorldHint   *bool  `bson:"openWorldHint,omitempty" json:"openWorldHint,omitempty"`
}

type DerivedParamSerialization struct {
	SourceName string `bson:"sourceName" json:"sourceName"`
	Location   string `bson:"location" json:"location"`
	Style      string `bson:"style" json:"style"`
	Explode    bool   `bson:"explode" json:"explode"`
	SchemaType string `bson:"schemaType" json:"schemaType"`
}

func boolPtr(b bool) *bool { return &b }

// fullMCPTool is a tool with every feature that has a classic form, the
// ones that have none (scope check, exchange, mock response) and security.
func fullMCPTool() *MCPPrimitive {
	return &MCPPrimitive{
		Operation: Operation{
			Allow:                    &Allowance{Enabled: true, IgnoreCase: true},
			Block:                    &Allowance{},
			IgnoreAuthentication:     &Allowance{Enabled: true},
			Internal:                 &InternalFlag{Enabled: true},
			TransformRequestBody:     &TransformBody{Enabled: true, Format: "json", Body: "e30="},
			TransformRequestHeaders:  &TransformHeaders{Enabled: true, Remove: []string{"X-Drop"}},
			TransformResponseHeaders: &TransformHeaders{Add: Headers{{Name: "X-Tool", Value: "search"}}},
			EnforceTimeout:           &EnforceTimeout{Enabled: true, Value: 3, Duration: ReadableDuration(2500 * time.Millisecond)},
			MockResponse:             &MockResponse{Enabled: true, Code: 200, Body: `{"hits":[]}`},
			VirtualEndpoint:          &VirtualEndpoint{Enabled: true, Name: "searchVirtual", Path: "/v/search.js"},
			PostPlugins:              EndpointPostPlugins{{Enabled: true, FunctionName: "after", Path: "/p/after.so"}},
			CircuitBreaker:           &CircuitBreaker{Enabled: true, Threshold: 0.25, SampleSize: 4, CoolDownPeriod: 10},
			TrackEndpoint:            &TrackEndpoint{Enabled: true},
			DoNotTrackEndpoint:       &TrackEndpoint{},
			RequestSizeLimit:         &RequestSizeLimit{Enabled: true, Value: 512},
			RateLimit:                &RateLimitEndpoint{Enabled: true, Rate: 10, Per: ReadableDuration(90 * time.Second)},
			ScopeCheck:               fullOAuth2ScopeCheck(),
			Exchange:                 &OAuth2Exchange{Enabled: boolPtr(true), Audience: "search-api", Scopes: []string{"search:read"}},
		},
		Security: []SecurityRequirement{{"oauth": {"search:read", "search:write"}}, {"key": {}}},
	}
}

func fullVorlMCPServer() *VorlMCPServer {
	return &VorlMCPServer{Primitives: []VorlMCPServerPrimitive{
		{
			Source:      VorlMCPServerSource{OperationID: "listPets", Path: "/pets", Method: "GET"},
			Name:        "list_pets",
			Description: "Lists <pets> & owners",
			Annotations: &DerivedToolAnnotations{Title: "List pets", ReadOnlyHint: boolPtr(true),
				DestructiveHint: boolPtr(false), IdempotentHint: boolPtr(true), OpenWorldHint: boolPtr(false)},
			Parameters: []VorlMCPServerParameter{{Param: "limit", Name: "max", Description: "page size"}},
			Allow:      boolPtr(false),
			InputSchema: map[string]interface{}{"type": "object",
				"properties": map[string]interface{}{"max": map[string]interface{}{"type": "integer"}}},
			OutputSchema:         map[string]interface{}{"type": "array"},
			ParameterLocations:   map[string]string{"max": "query", "body": "body"},
			ParameterSourceNames: map[string]string{"max": "limit"},
			ParameterSerializations: map[string]DerivedParamSerialization{
				"max": {SourceName: "limit", Location: "query", Style: "form", Explode: true, SchemaType: "integer"},
				"id":  {SourceName: "id", Location: "path", Style: "simple"},
			},
			ParameterOrder:         []string{"max", "body"},
			RequestBodyContentType: "application/json",
		},
		{Source: VorlMCPServerSource{Path: "/pets/{id}"}},
	}}
}

func init() {
	register("gateway/apidef/oas/testdata/mcp_primitives_full.json", &Middleware{
		McpTools:     MCPPrimitives{"search": fullMCPTool(), "empty": {}},
		McpResources: MCPPrimitives{"docs": {Operation: Operation{Block: &Allowance{Enabled: true}}}},
		McpPrompts:   MCPPrimitives{"greet": {Security: []SecurityRequirement{{"jwt": {}}}}},
	})
	register("gateway/apidef/oas/testdata/mcp_server_full.json", fullVorlMCPServer())
}
