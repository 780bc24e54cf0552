package main

import "time"

// The analytics record's shape: its field names, types and nesting, which
// are what its MessagePack form is made of (tags play no part there).

type objectID string

type Country struct {
	ISOCode string
}

type City struct {
	GeoNameID uint
	Names     map[string]string
}

type Location struct {
	Latitude  float64
	Longitude float64
	TimeZone  string
}

type GeoData struct {
	Country  Country
	City     City
	Location Location
}

type NetworkStats struct {
	OpenConnections  int64
	ClosedConnection int64
	BytesIn          int64
	BytesOut         int64
}

type Latency struct {
	Total    int64
	Upstream int64
	Gateway  int64
}

type GraphQLOperations int

type GraphError struct {
	Message string
	Path    []interface{}
}

type GraphQLStats struct {
	Variables     string
	RootFields    []string
	Types         map[string][]string
	Errors        []GraphError
	OperationType GraphQLOperations
	HasErrors     bool
	IsGraphQL     bool
}

type MCPStats struct {
	IsMCP         bool
	JSONRPCMethod string
	PrimitiveType string
	PrimitiveName string
}

type AnalyticsRecord struct {
	id             objectID
	Method         string
	Host           string
	Path           string
	RawPath        string
	ContentLength  int64
	UserAgent      string
	Day            int64
	Month          int64
	Year           int64
	Hour           int64
	ResponseCode   int64
	APIKey         string
	TimeStamp      time.Time
	APIVersion     string
	APIName        string
	APIID          string
	OrgID          string
	OauthID        string
	RequestTime    int64
	RawRequest     string
	RawResponse    string
	IPAddress      string
	Geo            GeoData
	Network        NetworkStats
	Latency        Latency
	Tags           []string
	Alias          string
	TrackPath      bool
	ExpireAt       time.Time
	ApiSchema      string
	OriginalPath   string
	ListenPath     string
	GraphQLStats   GraphQLStats
	MCPStats       MCPStats
	CollectionName string
}

// fullRecord sets every field, with values that reach several integer and
// string forms; the C++ test builds the same record.
func fullRecord() AnalyticsRecord {
	return AnalyticsRecord{
		id:            "65a1b2c3d4e5f60718293a4b",
		Method:        "POST",
		Host:          "api.example.com",
		Path:          "/orders/42",
		RawPath:       "/orders/42?x=%2F",
		ContentLength: 70000,
		UserAgent:     "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko)",
		Day:           15,
		Month:         12,
		Year:          2026,
		Hour:          13,
		ResponseCode:  -1,
		APIKey:        "org1:key-0123456789abcdef",
		TimeStamp:     time.Unix(1781528400, 123456789),
		APIVersion:    "v2",
		APIName:       "Orders",
		APIID:         "api-9f8e7d",
		OrgID:         "org-1",
		OauthID:       "",
		RequestTime:   250,
		RawRequest:    "UE9TVCAvb3JkZXJzLzQyIEhUVFAvMS4xDQpIb3N0OiBhcGkuZXhhbXBsZS5jb20NCg0K",
		RawResponse:   "",
		IPAddress:     "203.0.113.7",
		Geo: GeoData{
			Country:  Country{ISOCode: "DE"},
			City:     City{GeoNameID: 2950159, Names: map[string]string{"en": "Berlin", "de": "Berlin", "ru": "Берлин"}},
			Location: Location{Latitude: 52.5244, Longitude: 13.4105, TimeZone: "Europe/Berlin"},
		},
		Network:      NetworkStats{OpenConnections: 3, ClosedConnection: 1, BytesIn: 4294967296, BytesOut: 65535},
		Latency:      Latency{Total: 300, Upstream: 255, Gateway: 45},
		Tags:         []string{"key-org1", "gold"},
		Alias:        "portal-user",
		TrackPath:    true,
		ExpireAt:     time.Unix(4935128400, 0),
		ApiSchema:    "type Query { order(id: ID!): Order }",
		OriginalPath: "/v2/orders/42",
		ListenPath:   "/v2/",
		GraphQLStats: GraphQLStats{
			Variables:  `{"id":"42"}`,
			RootFields: []string{"order"},
			Types:      map[string][]string{"Order": {"id", "total"}, "Customer": {}},
			Errors: []GraphError{
				{Message: "field not found", Path: []interface{}{"order", 0.0, "total"}},
				{Message: "no path"},
			},
			OperationType: 1,
			HasErrors:     true,
			IsGraphQL:     true,
		},
		MCPStats: MCPStats{
			IsMCP:         true,
			JSONRPCMethod: "tools/call",
			PrimitiveType: "tool",
			PrimitiveName: "get_weather",
		},
		CollectionName: "vorl_analytics_org1",
	}
}
