// Package models declares the control-plane data layer's records as the Go
// control plane does: the stored records, the RPC payload records, the
// node data a gateway sends and the legacy analytics record.
package models

import (
	"time"

	gw "norq/tools/gatewaymodels/models"
)

// OAS stands for the OpenAPI document as the data layer writes it: the
// document model writes every object with its keys sorted, as a Go map
// is written, except the typed gateway extension (VorlExtension), whose
// records write their fields in declaration order.
type OAS map[string]interface{}

// VorlExtension and its parts: the gateway extension's records reduced to
// the members the golden value sets (tools/oasgolden declares them whole).
type VorlExtension struct {
	Info     VorlInfo     `json:"info"`
	Upstream VorlUpstream `json:"upstream"`
	Server   VorlServer   `json:"server"`
}

type VorlInfo struct {
	DBID  string    `json:"dbId,omitempty"`
	Name  string    `json:"name"`
	State VorlState `json:"state"`
}

type VorlState struct {
	Active bool `json:"active"`
}

type VorlUpstream struct {
	URL string `json:"url"`
}

type VorlServer struct {
	ListenPath VorlListenPath `json:"listenPath"`
}

type VorlListenPath struct {
	Value string `json:"value"`
	Strip bool   `json:"strip,omitempty"`
}

type APIDefinition struct {
	*gw.APIDefinition `bson:",inline" json:"api_definition,inline"`
	OAS               *OAS                   `bson:"oas,omitempty" json:"oas,omitempty"`
	OASDoc            map[string]interface{} `bson:"oas_doc" json:"-"`
	UserGroupOwners   []gw.ObjectID          `bson:"user_group_owners" json:"user_group_owners"`
	UserOwners        []gw.ObjectID          `bson:"user_owners" json:"user_owners"`
	UpdatedAt         *time.Time             `bson:"updated_at" json:"updated_at"`
}

type ScopeMapping struct {
	ScopeToPolicy map[string]string `json:"scope_to_policy" bson:"scope_to_policy"`
}

type ClientIdP struct {
	Id             gw.ObjectID             `json:"_id" bson:"_id,omitempty"`
	ClientIdPID    string                  `json:"client_idp_id" bson:"client_idp_id,omitempty"`
	OrgID          string                  `json:"org_id" bson:"org_id"`
	Name           string                  `json:"name" bson:"name"`
	Issuer         string                  `json:"issuer" bson:"issuer"`
	JWKSURI        string                  `json:"jwks_uri" bson:"jwks_uri"`
	ScopeClaimName string                  `json:"scope_claim_name" bson:"scope_claim_name"`
	APIMappings    map[string]ScopeMapping `json:"api_mappings" bson:"api_mappings"`
	DateCreated    time.Time               `json:"date_created" bson:"date_created"`
	LastUpdated    time.Time               `json:"last_updated" bson:"last_updated"`
}

type OrgData struct {
	Id            gw.ObjectID `json:"id" bson:"_id,omitempty"`
	HybridEnabled bool        `json:"hybrid_enabled" bson:"hybrid_enabled"`
}

type Policy struct {
	MID                           gw.ObjectID                         `bson:"_id,omitempty" json:"_id"`
	ID                            string                              `bson:"id,omitempty" json:"id"`
	Name                          string                              `bson:"name" json:"name"`
	OrgID                         string                              `bson:"org_id" json:"org_id"`
	Rate                          float64                             `bson:"rate" json:"rate"`
	Per                           float64                             `bson:"per" json:"per"`
	QuotaMax                      int64                               `bson:"quota_max" json:"quota_max"`
	QuotaRenewalRate              int64                               `bson:"quota_renewal_rate" json:"quota_renewal_rate"`
	ThrottleInterval              float64                             `bson:"throttle_interval" json:"throttle_interval"`
	ThrottleRetryLimit            int                                 `bson:"throttle_retry_limit" json:"throttle_retry_limit"`
	MaxQueryDepth                 int                                 `bson:"max_query_depth" json:"max_query_depth"`
	AccessRights                  map[string]gw.AccessDefinition      `bson:"access_rights" json:"access_rights"`
	HMACEnabled                   bool                                `bson:"hmac_enabled" json:"hmac_enabled"`
	EnableHTTPSignatureValidation bool                                `json:"enable_http_signature_validation"`
	Active                        bool                                `bson:"active" json:"active"`
	IsInactive                    bool                                `bson:"is_inactive" json:"is_inactive"`
	Tags                          []string                            `bson:"tags" json:"tags"`
	KeyExpiresIn                  int64                               `bson:"key_expires_in" json:"key_expires_in"`
	PostExpiryAction              gw.PostExpiryAction                 `bson:"post_expiry_action" json:"post_expiry_action,omitempty"`
	PostExpiryGracePeriod         int64                               `bson:"post_expiry_grace_period" json:"post_expiry_grace_period"`
	Partitions                    gw.PolicyPartitions                 `bson:"partitions" json:"partitions"`
	LastUpdated                   string                              `bson:"last_updated" json:"last_updated"`
	MetaData                      map[string]interface{}              `bson:"meta_data" json:"meta_data"`
	GraphQL                       map[string]gw.GraphAccessDefinition `bson:"graphql_access_rights" json:"graphql_access_rights"`
	Smoothing                     *gw.RateLimitSmoothing              `bson:"smoothing" json:"smoothing"`
}

type SystemStatsEntity string

type SystemStats struct {
	Id          gw.ObjectID       `json:"id" bson:"_id,omitempty"`
	Entity      SystemStatsEntity `json:"entity" bson:"entity"`
	EntryDate   time.Time         `json:"entry_date" bson:"entry_date"`
	EntryMonth  string            `json:"-" bson:"entry_month"`
	LastUpdated time.Time         `json:"last_updated" bson:"last_updated"`
	Max         int               `json:"max" bson:"max"`
	Min         int               `json:"min" bson:"min"`
	Avg         int               `json:"avg" bson:"avg"`
	MaxActive   int               `json:"max_active" bson:"max_active"`
	MinActive   int               `json:"min_active" bson:"min_active"`
	AvgActive   int               `json:"avg_active" bson:"avg_active"`
}

// RPC payload records: no JSON keys, they travel only on the RPC stream.

type DefRequest struct {
	OrgId   string
	Tags    []string
	LoadOAS bool
}

type IdPRequest struct {
	OrgId       string
	Tags        []string
	ClientIdPID string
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

type KeysValuesPair struct {
	Keys   []string
	Values []string
}

// What gateways send inside calls.

type HealthCheckItem struct {
	Status        string `json:"status"`
	Output        string `json:"output,omitempty"`
	ComponentType string `json:"componentType,omitempty"`
	ComponentID   string `json:"componentId,omitempty"`
	Time          string `json:"time"`
}

type LoadedAPIInfo struct {
	APIID string `json:"api_id"`
}

type LoadedPolicyInfo struct {
	PolicyID string `json:"policy_id"`
}

type GWStats struct {
	APIsCount      int                `json:"apis_count"`
	PoliciesCount  int                `json:"policies_count"`
	LoadedAPIs     []LoadedAPIInfo    `json:"loaded_apis,omitempty"`
	LoadedPolicies []LoadedPolicyInfo `json:"loaded_policies,omitempty"`
}

type HostDetails struct {
	Hostname string
	PID      int
	Address  string
}

type NodeData struct {
	NodeID          string                     `json:"node_id"`
	APIKey          string                     `json:"api_key"`
	GroupID         string                     `json:"group_id"`
	NodeVersion     string                     `json:"node_version"`
	NodeIsSegmented bool                       `json:"node_is_segmented"`
	TTL             int64                      `json:"ttl"`
	Tags            []string                   `json:"tags"`
	Health          map[string]HealthCheckItem `json:"health"`
	Stats           GWStats                    `json:"stats"`
	HostDetails     HostDetails                `json:"host_details"`
}

type Country struct{ ISOCode string }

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
}

type LegacyAnalyticsRecord struct {
	Method        string
	Host          string
	Path          string
	RawPath       string
	ContentLength int64
	UserAgent     string
	Day           int
	Month         time.Month
	Year          int
	Hour          int
	ResponseCode  int
	APIKey        string
	TimeStamp     time.Time
	APIVersion    string
	APIName       string
	APIID         string
	OrgID         string
	OauthID       string
	RequestTime   int64
	RawRequest    string
	RawResponse   string
	IPAddress     string
	Geo           GeoData
	Network       NetworkStats
	Latency       Latency
	Tags          []string
	Alias         string
	TrackPath     bool
	ExpireAt      time.Time
	ApiSchema     string
}
