// Command analyticsgold writes the JSON goldens of the analytics record
// (records encoded by encoding/json, and wire inputs decoded and encoded
// again) and of an MCP aggregate with its embedded organisation aggregate.
// Usage (from tools/): GOPROXY=off go run ./analyticsgold ../src/analytics/testdata
package main

import (
	"encoding/json"
	"fmt"
	"os"
	"path/filepath"
	"time"
)

func full() AnalyticsRecord {
	zone := time.FixedZone("", 2*3600+30*60)
	return AnalyticsRecord{
		Method:        "POST",
		Host:          "api.example.com",
		Path:          "/v1/users/<id>&x",
		RawPath:       "/v1/users/%3Cid%3E",
		ContentLength: 512,
		UserAgent:     "curl/8.0 \u2028",
		Day:           15,
		Month:         12,
		Year:          2026,
		Hour:          10,
		ResponseCode:  502,
		APIKey:        "key-1",
		TimeStamp:     time.Date(2026, 12, 15, 10, 37, 12, 120000000, zone),
		APIVersion:    "v2",
		APIName:       "Users",
		APIID:         "api-1",
		OrgID:         "5e9d9544a1dcd60001d0ed20",
		OauthID:       "client-1",
		RequestTime:   42,
		RawRequest:    "R0VUIC8=",
		RawResponse:   "SFRUUC8xLjE=",
		IPAddress:     "81.2.69.142",
		Geo: GeoData{
			Country:  Country{ISOCode: "GB"},
			City:     City{GeoNameID: 2643743, Names: map[string]string{"en": "London", "de": "London", "ru": "Лондон"}},
			Location: Location{Latitude: 51.5142, Longitude: -0.0931, TimeZone: "Europe/London"},
		},
		Network:      NetworkStats{OpenConnections: 1, ClosedConnection: 2, BytesIn: 300, BytesOut: 4000},
		Latency:      Latency{Total: 40, Upstream: 30, Gateway: 10},
		Tags:         []string{"a.b", "key-123", "org-x"},
		Alias:        "alice",
		TrackPath:    true,
		ExpireAt:     time.Date(2027, 1, 14, 10, 37, 12, 999999999, time.UTC),
		ApiSchema:    "type Query { users: [User] }",
		OriginalPath: "/users",
		ListenPath:   "/v1/",
		GraphQLStats: GraphQLStats{
			Variables:     `{"id":1}`,
			RootFields:    []string{"users"},
			Types:         map[string][]string{"User": {"id", "name"}, "Query": {"users"}},
			Errors:        []GraphError{{Message: "boom", Path: []interface{}{"users", 0.0, "name"}}},
			OperationType: 1,
			HasErrors:     true,
			IsGraphQL:     true,
		},
		MCPStats:       MCPStats{IsMCP: true, JSONRPCMethod: "tools/call", PrimitiveType: "tool", PrimitiveName: "search"},
		CollectionName: "never-written",
	}
}

func networkOnly() AnalyticsRecord {
	return AnalyticsRecord{
		ResponseCode: -1,
		APIID:        "api-2",
		OrgID:        "org-2",
		TimeStamp:    time.Date(2026, 3, 1, 0, 0, 0, 0, time.UTC),
		Network:      NetworkStats{OpenConnections: 3, ClosedConnection: 1, BytesIn: 10, BytesOut: 20},
		Tags:         []string{},
		Geo:          GeoData{City: City{Names: map[string]string{}}},
	}
}

// Wire inputs as gateways send them: keys in other cases, unknown keys,
// absent keys, a negative offset.
var wireInputs = map[string]string{
	"wire_mixed_case": `{"METHOD":"GET","Api_Id":"a1","org_id":"o1","response_code":200,` +
		`"timestamp":"2026-06-01T08:09:10.5-07:00","unknown":{"x":[1,2]},"tags":["t1"],` +
		`"geo":{"country":{"ISO_CODE":"US"},"city":{"names":{"en":"Austin"}}},` +
		`"graphql_stats":{"isgraphql":true,"operationtype":2,"types":{"T":["f"]}},` +
		`"mcp_stats":{"IS_MCP":false},"network":{"Closed_Connections":7}}`,
	"wire_empty": `{}`,
}

func write(dir, name string, v interface{}) {
	b, err := json.Marshal(v)
	if err != nil {
		panic(err)
	}
	if err := os.WriteFile(filepath.Join(dir, name), append(b, '\n'), 0o644); err != nil {
		panic(err)
	}
}

func main() {
	if len(os.Args) != 2 {
		fmt.Fprintln(os.Stderr, "usage: analyticsgold <testdata dir>")
		os.Exit(2)
	}
	dir := os.Args[1]
	write(dir, "record_zero.json", AnalyticsRecord{})
	write(dir, "record_full.json", full())
	write(dir, "record_network_only.json", networkOnly())
	write(dir, "mcp_aggregate.json", sampleAggregate())
	for name, in := range wireInputs {
		if err := os.WriteFile(filepath.Join(dir, name+".in.json"), []byte(in+"\n"), 0o644); err != nil {
			panic(err)
		}
		var r AnalyticsRecord
		if err := json.Unmarshal([]byte(in), &r); err != nil {
			panic(err)
		}
		write(dir, name+".json", r)
	}
}
