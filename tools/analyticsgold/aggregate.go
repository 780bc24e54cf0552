package main

import "time"

// The aggregate records with the same field lists and tags as the
// service's descriptions of them; only the JSON form matters here.

type ErrorData struct {
	Code  string
	Count int64
}

type Counter struct {
	Hits                 int64            `json:"hits"`
	Success              int64            `json:"success"`
	ErrorTotal           int64            `json:"error"`
	RequestTime          float64          `json:"request_time"`
	TotalRequestTime     float64          `json:"total_request_time"`
	Identifier           string           `json:"identifier"`
	HumanIdentifier      string           `json:"human_identifier"`
	LastTime             time.Time        `json:"last_time"`
	OpenConnections      int64            `json:"open_connections"`
	ClosedConnections    int64            `json:"closed_connections"`
	BytesIn              int64            `json:"bytes_in"`
	BytesOut             int64            `json:"bytes_out"`
	MaxUpstreamLatency   int64            `json:"max_upstream_latency"`
	MinUpstreamLatency   int64            `json:"min_upstream_latency"`
	TotalUpstreamLatency int64            `json:"total_upstream_latency"`
	UpstreamLatency      float64          `json:"upstream_latency"`
	MaxLatency           int64            `json:"max_latency"`
	MinLatency           int64            `json:"min_latency"`
	TotalLatency         int64            `json:"total_latency"`
	Latency              float64          `json:"latency"`
	ErrorMap             map[string]int64 `json:"error_map"`
	ErrorList            []ErrorData      `json:"error_list"`
}

type AggregateFieldList struct {
	APIKeys       []Counter
	APIID         []Counter
	OauthIDs      []Counter
	Geo           []Counter
	Tags          []Counter
	Errors        []Counter
	Endpoints     []Counter
	KeyEndpoint   map[string][]Counter `bson:"keyendpoints"`
	OauthEndpoint map[string][]Counter `bson:"oauthendpoints"`
	APIEndpoint   []Counter            `bson:"apiendpoints"`
}

type AnalyticsRecordAggregate struct {
	id        string
	TimeStamp time.Time
	OrgID     string
	TimeID    struct {
		Year  int64
		Month int64
		Day   int64
		Hour  int64
	}
	APIKeys       map[string]*Counter
	Errors        map[string]*Counter
	Versions      map[string]*Counter
	APIID         map[string]*Counter
	OauthIDs      map[string]*Counter
	Geo           map[string]*Counter
	Tags          map[string]*Counter
	Endpoints     map[string]*Counter
	Lists         AggregateFieldList
	KeyEndpoint   map[string]map[string]*Counter
	OauthEndpoint map[string]map[string]*Counter
	ApiEndpoint   map[string]*Counter
	Total         Counter
	ExpireAt      time.Time `json:"expireAt" bson:"expireAt"`
	LastTime      time.Time
	Mixed         bool `json:"-" bson:"-"`
}

type MCPRecordAggregate struct {
	AnalyticsRecordAggregate `bson:",inline"`
	OwnerAPIID               string              `bson:"owner_apiid"`
	Methods                  map[string]*Counter `bson:"methods"`
	Primitives               map[string]*Counter `bson:"primitives"`
	Names                    map[string]*Counter `bson:"names"`
}

// sampleAggregate is filled by hand the way the C++ test fills its own.
func sampleAggregate() MCPRecordAggregate {
	at := time.Date(2026, 12, 15, 10, 37, 0, 0, time.FixedZone("", -5*3600))
	c := &Counter{Hits: 3, Success: 2, ErrorTotal: 1, RequestTime: 2.5, TotalRequestTime: 7.5,
		Identifier: "api-1", HumanIdentifier: "<Users> & co", LastTime: at, MaxLatency: 9, MinLatency: 1,
		TotalLatency: 12, Latency: 4, ErrorMap: map[string]int64{"500": 1}}
	var a MCPRecordAggregate
	a.TimeStamp = at
	a.OrgID = "org-1"
	a.TimeID.Year, a.TimeID.Month, a.TimeID.Day, a.TimeID.Hour = 2026, 12, 15, 10
	a.APIKeys = map[string]*Counter{}
	a.Errors = map[string]*Counter{"500": {Hits: 1, ErrorTotal: 1, Identifier: "500", ErrorMap: map[string]int64{"500": 1}}}
	a.APIID = map[string]*Counter{"api-1": c}
	a.KeyEndpoint = map[string]map[string]*Counter{"k": {"YTovcA": {Hits: 1}}}
	a.Total = *c
	a.Total.Identifier = ""
	a.LastTime = at.Add(30 * time.Second)
	a.Mixed = true
	a.OwnerAPIID = "api-1"
	a.Methods = map[string]*Counter{"tools/call": {Hits: 3, Identifier: "tools/call"}}
	a.Names = map[string]*Counter{}
	return a
}
