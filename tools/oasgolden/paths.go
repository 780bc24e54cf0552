package main

// The paths and operations a classic definition with an entry in every
// per-endpoint list fills into a document: the document's path items,
// written with the OpenAPI library's keys in byte order, and the
// extension's operations, keyed by the generated operation identifiers.

import "time"

type pathsDocument struct {
	Info      *struct{}               `json:"info"`
	OpenAPI   string                  `json:"openapi"`
	Paths     map[string]*docPathItem `json:"paths"`
	Extension *XVorlAPIGateway        `json:"x-vorl-api-gateway"`
}

type docPathItem struct {
	Delete     *docOperation  `json:"delete,omitempty"`
	Get        *docOperation  `json:"get,omitempty"`
	Parameters []docParameter `json:"parameters,omitempty"`
	Post       *docOperation  `json:"post,omitempty"`
}

type docOperation struct {
	OperationID string                 `json:"operationId"`
	Responses   map[string]docResponse `json:"responses"`
}

type docResponse struct {
	Description *string `json:"description"`
}

type docParameter struct {
	In       string    `json:"in"`
	Name     string    `json:"name"`
	Required bool      `json:"required"`
	Schema   docSchema `json:"schema"`
}

type docSchema struct {
	Pattern string `json:"pattern,omitempty"`
	Type    string `json:"type"`
}

// A document operation made for a classic entry: the generated identifier
// and the library's default responses.
func newDocOperation(id string) *docOperation {
	empty := ""
	return &docOperation{OperationID: id, Responses: map[string]docResponse{"default": {&empty}}}
}

func everyListDocument() *pathsDocument {
	headers := &TransformHeaders{Enabled: true, Remove: []string{"X-Drop"}, Add: Headers{{"X-Add", "1"}}}
	return &pathsDocument{
		Paths: map[string]*docPathItem{
			"/admin":    {Delete: newDocOperation("adminDELETE")},
			"/health":   {Get: newDocOperation("healthGET")},
			"/internal": {Get: newDocOperation("internalGET")},
			"/pets":     {Get: newDocOperation("petsGET"), Post: newDocOperation("petsPOST")},
			// A pattern segment becomes a parameter named by its position.
			"/pets/{customRegex1}": {Get: newDocOperation("pets/[0-9]+GET"),
				Parameters: []docParameter{{In: "path", Name: "customRegex1", Required: true,
					Schema: docSchema{Pattern: "[0-9]+", Type: "string"}}}},
			"/plugin":  {Get: newDocOperation("pluginGET")},
			"/virtual": {Post: newDocOperation("virtualPOST")},
		},
		Extension: &XVorlAPIGateway{Middleware: &Middleware{Operations: Operations{
			"adminDELETE": {Block: &Allowance{Enabled: true}},
			"healthGET": {IgnoreAuthentication: &Allowance{Enabled: true},
				DoNotTrackEndpoint: &TrackEndpoint{Enabled: true}},
			"internalGET": {Internal: &InternalFlag{Enabled: true}},
			// A disabled allow-list entry keeps its block.
			"pets/[0-9]+GET": {Allow: &Allowance{},
				URLRewrite: &URLRewrite{Enabled: true, Pattern: "/pets/(.*)", RewriteTo: "/animals/$1"}},
			"petsGET": {
				Allow:                    &Allowance{Enabled: true, IgnoreCase: true},
				TransformRequestHeaders:  headers,
				TransformResponseHeaders: headers,
				Cache:                    &CachePlugin{Enabled: true, CacheByRegex: "x", Timeout: 30},
				EnforceTimeout:           &EnforceTimeout{Enabled: true, Value: 5},
				CircuitBreaker: &CircuitBreaker{Enabled: true, Threshold: 0.5, SampleSize: 10,
					CoolDownPeriod: 60, HalfOpenStateEnabled: true},
				TrackEndpoint: &TrackEndpoint{Enabled: true},
				RateLimit:     &RateLimitEndpoint{Enabled: true, Rate: 10, Per: ReadableDuration(time.Minute)},
			},
			"petsPOST": {
				TransformRequestMethod: &TransformRequestMethod{Enabled: true, ToMethod: "PUT"},
				TransformRequestBody:   &TransformBody{Enabled: true, Format: "json", Body: "e30="},
				TransformResponseBody:  &TransformBody{Enabled: true, Format: "json", Path: "/t.tmpl"},
				RequestSizeLimit:       &RequestSizeLimit{Enabled: true, Value: 1024},
			},
			"pluginGET": {PostPlugins: EndpointPostPlugins{{Enabled: true, FunctionName: "Sym", Path: "/p.so"}}},
			"virtualPOST": {VirtualEndpoint: &VirtualEndpoint{Enabled: true, FunctionName: "fn",
				Path: "/v.js"}},
		}}},
	}
}

func init() {
	register("gateway/apidef/oas/testdata/paths_every_list.json", everyListDocument())
}
