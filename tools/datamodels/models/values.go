package models

import (
	"encoding/hex"
	"time"

	gw "norq/tools/gatewaymodels/models"
)

// The golden values; the C++ tests build the same ones
// (src/models/testing_values_test.h). Change both sides together.

func oid(h string) gw.ObjectID {
	raw, err := hex.DecodeString(h)
	if err != nil {
		panic(err)
	}
	return gw.ObjectID(raw)
}

const (
	OwnerA = "6a1b2c3d4e5f607182930a4b"
	OwnerB = "6a1b2c3d4e5f607182930a4c"
	RecID  = "65f0a1b2c3d4e5f601234567"
)

func updatedAt() *time.Time {
	t := time.Date(2024, 3, 1, 10, 30, 45, 123456789, time.FixedZone("", 2*3600))
	return &t
}

func document() *OAS {
	doc := OAS{
		"openapi": "3.0.3",
		"info":    map[string]interface{}{"title": "Pets <&>", "version": "1.0.0"},
		"paths": map[string]interface{}{
			"/pets": map[string]interface{}{
				"get": map[string]interface{}{
					"responses": map[string]interface{}{
						"200": map[string]interface{}{"description": "ok"},
					},
				},
			},
		},
		"components": map[string]interface{}{
			"schemas": map[string]interface{}{
				"Pet": map[string]interface{}{
					"type": "object",
					"properties": map[string]interface{}{
						// Schema bounds are float64 in the document model.
						"id":     map[string]interface{}{"type": "integer", "maximum": float64(9007199254740993)},
						"weight": map[string]interface{}{"type": "number", "multipleOf": 0.50},
					},
				},
			},
		},
		"x-vorl-api-gateway": VorlExtension{
			Info:   VorlInfo{DBID: RecID, Name: "pets", State: VorlState{Active: true}},
			Server: VorlServer{ListenPath: VorlListenPath{Value: "/pets/", Strip: true}},
		},
	}
	return &doc
}

func FullAPIRecord() APIDefinition {
	def := gw.FullAPIDefinition()
	return APIDefinition{
		APIDefinition:   &def,
		OAS:             document(),
		UserGroupOwners: []gw.ObjectID{oid(OwnerA)},
		UserOwners:      []gw.ObjectID{oid(OwnerA), oid(OwnerB)},
		UpdatedAt:       updatedAt(),
	}
}

func PlainAPIRecord() APIDefinition {
	def := gw.FullAPIDefinition()
	return APIDefinition{APIDefinition: &def}
}

func FullClientIdP() ClientIdP {
	return ClientIdP{
		Id:             oid(RecID),
		ClientIdPID:    "idp-1",
		OrgID:          "org-1",
		Name:           "Okta <prod>",
		Issuer:         "https://issuer.example/",
		JWKSURI:        "https://issuer.example/jwks",
		ScopeClaimName: "scp",
		APIMappings: map[string]ScopeMapping{
			"api-b": {ScopeToPolicy: map[string]string{"write": "pol-w", "read": "pol-r"}},
			"api-a": {},
		},
		DateCreated: time.Date(2024, 1, 2, 3, 4, 5, 0, time.UTC),
		LastUpdated: time.Date(2024, 1, 2, 3, 4, 5, 500000000, time.FixedZone("", 3600)),
	}
}

func FullOrgData() OrgData { return OrgData{Id: oid(RecID), HybridEnabled: true} }

func FullPolicy() Policy {
	return Policy{
		MID:                oid(RecID),
		ID:                 "pol-1",
		Name:               "Gold & more",
		OrgID:              "org-1",
		Rate:               100.5,
		Per:                60,
		QuotaMax:           -1,
		QuotaRenewalRate:   3600,
		ThrottleInterval:   0.25,
		ThrottleRetryLimit: 3,
		MaxQueryDepth:      5,
		AccessRights: map[string]gw.AccessDefinition{
			"api-a": {APIName: "A", APIID: "api-a", Versions: []string{"Default"}},
		},
		HMACEnabled:                   true,
		EnableHTTPSignatureValidation: true,
		Active:                        true,
		Tags:                          []string{"t1", "t2"},
		KeyExpiresIn:                  86400,
		PostExpiryGracePeriod:         10,
		Partitions:                    gw.PolicyPartitions{Quota: true, PerAPI: true},
		LastUpdated:                   "1700000000",
		MetaData: map[string]interface{}{
			"owner":  "team <a>",
			"n":      3.0,
			"nested": map[string]interface{}{"k": []interface{}{true, nil}},
		},
		GraphQL:   map[string]gw.GraphAccessDefinition{"Query": {}},
		Smoothing: &gw.RateLimitSmoothing{Enabled: true, Threshold: 500, Trigger: 0.8, Step: 100, Delay: 30},
	}
}

func FullSystemStats() SystemStats {
	return SystemStats{
		Id:          oid(RecID),
		Entity:      "dataplanes.gateways",
		EntryDate:   time.Date(2024, 5, 6, 0, 0, 0, 0, time.UTC),
		EntryMonth:  "2024-05",
		LastUpdated: time.Date(2024, 5, 6, 12, 0, 0, 1, time.UTC),
		Max:         9,
		Min:         1,
		Avg:         5,
		MaxActive:   8,
		AvgActive:   4,
	}
}

func FullNodeData() NodeData {
	return NodeData{
		NodeID:          "solo-1",
		APIKey:          "key-1",
		GroupID:         "group-1",
		NodeVersion:     "v5.3.0",
		NodeIsSegmented: true,
		TTL:             10,
		Tags:            []string{"edge", "eu"},
		Health: map[string]HealthCheckItem{
			"redis": {Status: "pass", ComponentType: "datastore", Time: "2024-05-06T12:00:00Z"},
			"rpc":   {Status: "fail", Output: "dial <timeout>", ComponentType: "system", ComponentID: "rpc-1", Time: "t"},
		},
		Stats: GWStats{
			APIsCount:      2,
			PoliciesCount:  1,
			LoadedAPIs:     []LoadedAPIInfo{{APIID: "api-a"}, {APIID: "api-b"}},
			LoadedPolicies: []LoadedPolicyInfo{{PolicyID: "pol-1"}},
		},
		HostDetails: HostDetails{Hostname: "gw-1", PID: 4242, Address: "10.0.0.7"},
	}
}

func FullLegacyAnalyticsRecord() LegacyAnalyticsRecord {
	return LegacyAnalyticsRecord{
		Method:        "POST",
		Host:          "api.example",
		Path:          "/pets/1",
		RawPath:       "/pets/1?x=<1>",
		ContentLength: 1234,
		UserAgent:     "curl/8.0",
		Day:           6,
		Month:         time.May,
		Year:          2024,
		Hour:          12,
		ResponseCode:  201,
		APIKey:        "key-1",
		TimeStamp:     time.Date(2024, 5, 6, 12, 1, 2, 300000000, time.UTC),
		APIVersion:    "Default",
		APIName:       "Pets",
		APIID:         "api-a",
		OrgID:         "org-1",
		OauthID:       "client-1",
		RequestTime:   42,
		RawRequest:    "UE9TVA==",
		RawResponse:   "SFRUUA==",
		IPAddress:     "192.0.2.1",
		Geo: GeoData{
			Country:  Country{ISOCode: "DE"},
			City:     City{GeoNameID: 2950159, Names: map[string]string{"en": "Berlin", "de": "Berlin"}},
			Location: Location{Latitude: 52.52, Longitude: 13.405, TimeZone: "Europe/Berlin"},
		},
		Network:   NetworkStats{OpenConnections: 1, ClosedConnection: 2, BytesIn: 300, BytesOut: 4000},
		Latency:   Latency{Total: 42, Upstream: 40},
		Tags:      []string{"key-1", "org-org-1"},
		Alias:     "alias-1",
		TrackPath: true,
		ExpireAt:  time.Date(2024, 6, 5, 12, 1, 2, 0, time.UTC),
		ApiSchema: "",
	}
}

// The RPC payload values, the same for both packages.
const (
	NodeJSON = `{"node_id":"solo-1"}`
)
