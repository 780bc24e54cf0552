package analyticsrecord

import "time"

// The analytics record with the same field list and tags as the service's
// description of it; only the JSON form matters here.

type Country struct {
	ISOCode string `maxminddb:"iso_code" json:"iso_code"`
}

type City struct {
	GeoNameID uint              `maxminddb:"geoname_id" json:"geoname_id"`
	Names     map[string]string `maxminddb:"names" json:"names"`
}

type Location struct {
	Latitude  float64 `maxminddb:"latitude" json:"latitude"`
	Longitude float64 `maxminddb:"longitude" json:"longitude"`
	TimeZone  string  `maxminddb:"time_zone" json:"time_zone"`
}

type GeoData struct {
	Country  Country  `maxminddb:"country" json:"country"`
	City     City     `maxminddb:"city" json:"city"`
	Location Location `maxminddb:"location" json:"location"`
}

type NetworkStats struct {
	OpenConnections  int64 `json:"open_connections"`
	ClosedConnection int64 `json:"closed_connections"`
	BytesIn          int64 `json:"bytes_in"`
	BytesOut         int64 `json:"bytes_out"`
}

type Latency struct {
	Total    int64 `json:"total"`
	Upstream int64 `json:"upstream"`
	Gateway  int64 `json:"gateway"`
}

type GraphQLOperations int

type GraphError struct {
	Message string        `json:"message"`
	Path    []interface{} `json:"path"`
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
	IsMCP         bool   `json:"is_mcp"`
	JSONRPCMethod string `json:"jsonrpc_method"`
	PrimitiveType string `json:"primitive_type"`
	PrimitiveName string `json:"primitive_name"`
}

type AnalyticsRecord struct {
	id             string
	Method         string       `json:"method"`
	Host           string       `json:"host"`
	Path           string       `json:"path"`
	RawPath        string       `json:"raw_path"`
	ContentLength  int64        `json:"content_length"`
	UserAgent      string       `json:"user_agent"`
	Day            int64        `json:"day"`
	Month          int64        `json:"month"`
	Year           int64        `json:"year"`
	Hour           int64        `json:"hour"`
	ResponseCode   int64        `json:"response_code"`
	APIKey         string       `json:"api_key"`
	TimeStamp      time.Time    `json:"timestamp"`
	APIVersion     string       `json:"api_version"`
	APIName        string       `json:"api_name"`
	APIID          string       `json:"api_id"`
	OrgID          string       `json:"org_id"`
	OauthID        string       `json:"oauth_id"`
	RequestTime    int64        `json:"request_time"`
	RawRequest     string       `json:"raw_request"`
	RawResponse    string       `json:"raw_response"`
	IPAddress      string       `json:"ip_address"`
	Geo            GeoData      `json:"geo"`
	Network        NetworkStats `json:"network"`
	Latency        Latency      `json:"latency"`
	Tags           []string     `json:"tags"`
	Alias          string       `json:"alias"`
	TrackPath      bool         `json:"track_path"`
	ExpireAt       time.Time    `json:"expireAt" bson:"expireAt"`
	ApiSchema      string       `json:"api_schema"`
	OriginalPath   string       `json:"original_path"`
	ListenPath     string       `json:"listen_path"`
	GraphQLStats   GraphQLStats `json:"graphql_stats"`
	MCPStats       MCPStats     `json:"mcp_stats"`
	CollectionName string       `json:"-"`
}
