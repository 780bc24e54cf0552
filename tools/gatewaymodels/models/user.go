package models

import (
	"math"
	"time"
)

// Policies, sessions and access rights, as the gateways declare them.
// The records with omitzero fields marshal through marshalOmitZero (see
// omitzero.go).

type PostExpiryAction string
type HashType string

type Policy struct {
	MID                           ObjectID                         `bson:"_id,omitempty" json:"_id" velmar:"primaryKey;column:_id"`
	ID                            string                           `bson:"id,omitempty" json:"id"`
	Name                          string                           `bson:"name" json:"name"`
	OrgID                         string                           `bson:"org_id" json:"org_id"`
	Rate                          float64                          `bson:"rate" json:"rate"`
	Per                           float64                          `bson:"per" json:"per"`
	QuotaMax                      int64                            `bson:"quota_max" json:"quota_max"`
	QuotaRenewalRate              int64                            `bson:"quota_renewal_rate" json:"quota_renewal_rate"`
	ThrottleInterval              float64                          `bson:"throttle_interval" json:"throttle_interval"`
	ThrottleRetryLimit            int                              `bson:"throttle_retry_limit" json:"throttle_retry_limit"`
	MaxQueryDepth                 int                              `bson:"max_query_depth" json:"max_query_depth"`
	AccessRights                  map[string]AccessDefinition      `bson:"access_rights" json:"access_rights"`
	HMACEnabled                   bool                             `bson:"hmac_enabled" json:"hmac_enabled"`
	EnableHTTPSignatureValidation bool                             `json:"enable_http_signature_validation" msg:"enable_http_signature_validation"`
	Active                        bool                             `bson:"active" json:"active"`
	IsInactive                    bool                             `bson:"is_inactive" json:"is_inactive"`
	Tags                          []string                         `bson:"tags" json:"tags"`
	KeyExpiresIn                  int64                            `bson:"key_expires_in" json:"key_expires_in"`
	PostExpiryAction              PostExpiryAction                 `bson:"post_expiry_action" json:"post_expiry_action,omitzero"`
	PostExpiryGracePeriod         int64                            `bson:"post_expiry_grace_period" json:"post_expiry_grace_period"`
	Partitions                    PolicyPartitions                 `bson:"partitions" json:"partitions"`
	LastUpdated                   string                           `bson:"last_updated" json:"last_updated"`
	MetaData                      map[string]interface{}           `bson:"meta_data" json:"meta_data"`
	GraphQL                       map[string]GraphAccessDefinition `bson:"graphql_access_rights" json:"graphql_access_rights"`
	Smoothing                     *RateLimitSmoothing              `bson:"smoothing" json:"smoothing"`
}

func (p Policy) MarshalJSON() ([]byte, error) { return marshalOmitZero(p) }

type PolicyPartitions struct {
	Quota      bool `bson:"quota" json:"quota"`
	RateLimit  bool `bson:"rate_limit" json:"rate_limit"`
	Complexity bool `bson:"complexity" json:"complexity"`
	Acl        bool `bson:"acl" json:"acl"`
	PerAPI     bool `bson:"per_api" json:"per_api"`
}

type GraphAccessDefinition struct{}

type AccessDefinition struct {
	APIName                    string                  `json:"api_name,omitzero" msg:"api_name"`
	APIID                      string                  `json:"api_id,omitzero" msg:"api_id"`
	Versions                   []string                `json:"versions,omitempty" msg:"versions"`
	AllowedURLs                []AccessSpec            `bson:"allowed_urls" json:"allowed_urls,omitempty" msg:"allowed_urls"`
	RestrictedTypes            []Type                  `json:"restricted_types,omitempty" msg:"restricted_types"`
	AllowedTypes               []Type                  `json:"allowed_types,omitempty" msg:"allowed_types"`
	Limit                      APILimit                `json:"limit,omitzero" msg:"limit"`
	FieldAccessRights          []FieldAccessDefinition `json:"field_access_rights,omitempty" msg:"field_access_rights"`
	DisableIntrospection       bool                    `json:"disable_introspection,omitzero" msg:"disable_introspection"`
	AllowanceScope             string                  `json:"allowance_scope,omitzero" msg:"allowance_scope"`
	Endpoints                  Endpoints               `json:"endpoints,omitzero" msg:"endpoints,omitempty"`
	JSONRPCMethods             []JSONRPCMethodLimit    `json:"json_rpc_methods,omitempty" msg:"json_rpc_methods"`
	JSONRPCMethodsAccessRights AccessControlRules      `json:"json_rpc_methods_access_rights,omitzero" msg:"json_rpc_methods_access_rights"`
	MCPPrimitives              []MCPPrimitiveLimit     `json:"mcp_primitives,omitempty" msg:"mcp_primitives"`
	MCPAccessRights            MCPAccessRights         `json:"mcp_access_rights,omitzero" msg:"mcp_access_rights"`
}

func (a AccessDefinition) MarshalJSON() ([]byte, error) { return marshalOmitZero(a) }

// Type is the GraphQL engine's type rule (its Go package graphql).
type Type struct {
	Name   string   `json:"name"`
	Fields []string `json:"fields"`
}

type AccessSpec struct {
	URL     string   `json:"url" msg:"url"`
	Methods []string `json:"methods" msg:"methods"`
}

type RateLimit struct {
	Rate      float64             `json:"rate,omitzero" msg:"rate"`
	Per       float64             `json:"per,omitzero" msg:"per"`
	Smoothing *RateLimitSmoothing `bson:"smoothing,omitempty" json:"smoothing,omitzero"`
}

func (r RateLimit) IsZero() bool                 { return r.Rate == 0 && r.Per == 0 && r.Smoothing == nil }
func (r RateLimit) MarshalJSON() ([]byte, error) { return marshalOmitZero(r) }

type APILimit struct {
	RateLimit
	ThrottleInterval   float64 `json:"throttle_interval,omitzero" msg:"throttle_interval"`
	ThrottleRetryLimit int     `json:"throttle_retry_limit,omitzero" msg:"throttle_retry_limit"`
	MaxQueryDepth      int     `json:"max_query_depth,omitzero" msg:"max_query_depth"`
	QuotaMax           int64   `json:"quota_max,omitzero" msg:"quota_max"`
	QuotaRenews        int64   `json:"quota_renews,omitzero" msg:"quota_renews"`
	QuotaRemaining     int64   `json:"quota_remaining,omitzero" msg:"quota_remaining"`
	QuotaRenewalRate   int64   `json:"quota_renewal_rate,omitzero" msg:"quota_renewal_rate"`
	SetBy              string  `bson:"-" json:"-" msg:"-"`
}

func (l APILimit) IsZero() bool {
	return l.Rate == 0 && l.Per == 0 && l.ThrottleInterval == 0 && l.ThrottleRetryLimit == 0 &&
		l.MaxQueryDepth == 0 && l.QuotaMax == 0 && l.QuotaRenews == 0 && l.QuotaRemaining == 0 &&
		l.QuotaRenewalRate == 0 && l.SetBy == ""
}
func (l APILimit) MarshalJSON() ([]byte, error) { return marshalOmitZero(l) }

type FieldAccessDefinition struct {
	TypeName  string      `json:"type_name,omitzero" msg:"type_name"`
	FieldName string      `json:"field_name,omitzero" msg:"field_name"`
	Limits    FieldLimits `json:"limits,omitzero" msg:"limits"`
}

func (f FieldAccessDefinition) MarshalJSON() ([]byte, error) { return marshalOmitZero(f) }

type FieldLimits struct {
	MaxQueryDepth int `json:"max_query_depth,omitzero" msg:"max_query_depth"`
}

func (f FieldLimits) IsZero() bool                 { return f.MaxQueryDepth == 0 }
func (f FieldLimits) MarshalJSON() ([]byte, error) { return marshalOmitZero(f) }

type Endpoints []Endpoint
type EndpointMethods []EndpointMethod

type Endpoint struct {
	Path    string          `json:"path,omitempty" msg:"path"`
	Methods EndpointMethods `json:"methods,omitempty" msg:"methods"`
}

type EndpointMethod struct {
	Name  string    `json:"name,omitempty" msg:"name,omitempty"`
	Limit RateLimit `json:"limit" msg:"limit,omitempty"`
}

type JSONRPCMethodLimit struct {
	Name  string    `json:"name" msg:"name"`
	Limit RateLimit `json:"limit,omitzero" msg:"limit"`
}

func (j JSONRPCMethodLimit) MarshalJSON() ([]byte, error) { return marshalOmitZero(j) }

type MCPPrimitiveLimit struct {
	Type  string    `json:"type" msg:"type"`
	Name  string    `json:"name" msg:"name"`
	Limit RateLimit `json:"limit,omitzero" msg:"limit"`
}

func (m MCPPrimitiveLimit) MarshalJSON() ([]byte, error) { return marshalOmitZero(m) }

type AccessControlRules struct {
	Allowed []string `json:"allowed,omitempty" msg:"allowed"`
	Blocked []string `json:"blocked,omitempty" msg:"blocked"`
}

func (a AccessControlRules) IsZero() bool { return len(a.Allowed) == 0 && len(a.Blocked) == 0 }

type MCPAccessRights struct {
	Tools     AccessControlRules `json:"tools,omitzero" msg:"tools"`
	Resources AccessControlRules `json:"resources,omitzero" msg:"resources"`
	Prompts   AccessControlRules `json:"prompts,omitzero" msg:"prompts"`
}

func (m MCPAccessRights) IsZero() bool {
	return m.Tools.IsZero() && m.Resources.IsZero() && m.Prompts.IsZero()
}
func (m MCPAccessRights) MarshalJSON() ([]byte, error) { return marshalOmitZero(m) }

type SessionState struct {
	LastCheck                     int64                       `json:"last_check,omitzero" msg:"last_check"`
	Allowance                     float64                     `json:"allowance,omitzero" msg:"allowance"`
	Rate                          float64                     `json:"rate,omitzero" msg:"rate"`
	Per                           float64                     `json:"per,omitzero" msg:"per"`
	ThrottleInterval              float64                     `json:"throttle_interval,omitzero" msg:"throttle_interval"`
	ThrottleRetryLimit            int                         `json:"throttle_retry_limit,omitzero" msg:"throttle_retry_limit"`
	MaxQueryDepth                 int                         `json:"max_query_depth,omitzero" msg:"max_query_depth"`
	DateCreated                   time.Time                   `json:"date_created,omitzero" msg:"date_created"`
	Expires                       int64                       `json:"expires,omitzero" msg:"expires"`
	QuotaMax                      int64                       `json:"quota_max,omitzero" msg:"quota_max"`
	QuotaRenews                   int64                       `json:"quota_renews,omitzero" msg:"quota_renews"`
	QuotaRemaining                int64                       `json:"quota_remaining,omitzero" msg:"quota_remaining"`
	QuotaRenewalRate              int64                       `json:"quota_renewal_rate,omitzero" msg:"quota_renewal_rate"`
	AccessRights                  map[string]AccessDefinition `json:"access_rights,omitempty" msg:"access_rights"`
	OrgID                         string                      `json:"org_id,omitzero" msg:"org_id"`
	OauthClientID                 string                      `json:"oauth_client_id,omitzero" msg:"oauth_client_id"`
	OauthKeys                     map[string]string           `json:"oauth_keys,omitempty" msg:"oauth_keys"`
	Certificate                   string                      `json:"certificate,omitzero" msg:"certificate"`
	MtlsStaticCertificateBindings []string                    `json:"mtls_static_certificate_bindings,omitempty" msg:"mtls_static_certificate_bindings"`
	BasicAuthData                 BasicAuthData               `json:"basic_auth_data,omitzero" msg:"basic_auth_data"`
	JWTData                       JWTData                     `json:"jwt_data,omitzero" msg:"jwt_data"`
	HMACEnabled                   bool                        `json:"hmac_enabled,omitzero" msg:"hmac_enabled"`
	EnableHTTPSignatureValidation bool                        `json:"enable_http_signature_validation,omitzero" msg:"enable_http_signature_validation"`
	HmacSecret                    string                      `json:"hmac_string,omitzero" msg:"hmac_string"`
	RSACertificateId              string                      `json:"rsa_certificate_id,omitzero" msg:"rsa_certificate_id"`
	IsInactive                    bool                        `json:"is_inactive,omitzero" msg:"is_inactive"`
	ApplyPolicyID                 string                      `json:"apply_policy_id,omitzero" msg:"apply_policy_id"`
	ApplyPolicies                 []string                    `json:"apply_policies,omitempty" msg:"apply_policies"`
	DataExpires                   int64                       `json:"data_expires,omitzero" msg:"data_expires"`
	Monitor                       Monitor                     `json:"monitor,omitzero" msg:"monitor"`
	EnableDetailRecording         bool                        `json:"enable_detail_recording,omitzero" msg:"enable_detail_recording"`
	EnableDetailedRecording       bool                        `json:"enable_detailed_recording,omitzero" msg:"enable_detailed_recording"`
	MetaData                      map[string]interface{}      `json:"meta_data,omitempty" msg:"meta_data"`
	Tags                          []string                    `json:"tags,omitempty" msg:"tags"`
	Alias                         string                      `json:"alias,omitzero" msg:"alias"`
	LastUpdated                   string                      `json:"last_updated,omitzero" msg:"last_updated"`
	IdExtractorDeadline           int64                       `json:"id_extractor_deadline,omitzero" msg:"id_extractor_deadline"`
	SessionLifetime               int64                       `bson:"session_lifetime" json:"session_lifetime,omitzero"`
	PostExpiryAction              PostExpiryAction            `json:"post_expiry_action,omitzero" msg:"post_expiry_action"`
	PostExpiryGracePeriod         int64                       `json:"post_expiry_grace_period,omitzero" msg:"post_expiry_grace_period"`
	keyHash                       string
	KeyID                         string              `bson:"-" json:"-" msg:"-"`
	Smoothing                     *RateLimitSmoothing `bson:"smoothing" json:"smoothing,omitzero"`
	modified                      bool
	isRestored                    bool
}

func (s SessionState) MarshalJSON() ([]byte, error) { return marshalOmitZero(s) }

type BasicAuthData struct {
	Password string   `json:"password,omitzero" msg:"password"`
	Hash     HashType `json:"hash_type,omitzero" msg:"hash_type"`
}

func (b BasicAuthData) MarshalJSON() ([]byte, error) { return marshalOmitZero(b) }

type JWTData struct {
	Secret string `json:"secret,omitzero" msg:"secret"`
}

func (j JWTData) MarshalJSON() ([]byte, error) { return marshalOmitZero(j) }

type Monitor struct {
	TriggerLimits []float64 `json:"trigger_limits,omitempty" msg:"trigger_limits"`
}

func fullSmoothing() *RateLimitSmoothing {
	return &RateLimitSmoothing{Enabled: true, Threshold: 500, Trigger: 0.75, Step: 100, Delay: 30}
}

func fullAccessDefinition() AccessDefinition {
	return AccessDefinition{
		APIName:  "Users <v2>",
		APIID:    "api-users",
		Versions: []string{"Default", "v2"},
		AllowedURLs: []AccessSpec{
			{URL: "/users/{id}", Methods: []string{"GET", "PUT"}},
			{URL: "/health", Methods: []string{}},
		},
		RestrictedTypes: []Type{{Name: "User", Fields: []string{"password"}}},
		AllowedTypes:    []Type{{Name: "Query", Fields: []string{"user", "users"}}},
		Limit: APILimit{
			RateLimit:          RateLimit{Rate: 100, Per: 60, Smoothing: fullSmoothing()},
			ThrottleInterval:   2.5,
			ThrottleRetryLimit: 3,
			MaxQueryDepth:      7,
			QuotaMax:           10000,
			QuotaRenews:        1700003600,
			QuotaRemaining:     9999,
			QuotaRenewalRate:   3600,
			SetBy:              "policy",
		},
		FieldAccessRights: []FieldAccessDefinition{
			{TypeName: "Query", FieldName: "users", Limits: FieldLimits{MaxQueryDepth: 2}},
			{TypeName: "Query", FieldName: "user"},
		},
		DisableIntrospection: true,
		AllowanceScope:       "users-scope",
		Endpoints: Endpoints{
			{Path: "/users", Methods: EndpointMethods{
				{Name: "GET", Limit: RateLimit{Rate: 10, Per: 1}},
				{Name: "POST", Limit: RateLimit{}},
			}},
		},
		JSONRPCMethods: []JSONRPCMethodLimit{
			{Name: "tools/call", Limit: RateLimit{Rate: 5, Per: 1}},
			{Name: "ping"},
		},
		JSONRPCMethodsAccessRights: AccessControlRules{Allowed: []string{"tools/call"}, Blocked: []string{"admin/*"}},
		MCPPrimitives: []MCPPrimitiveLimit{
			{Type: "tool", Name: "search", Limit: RateLimit{Rate: 1, Per: 10}},
			{Type: "prompt", Name: "greet"},
		},
		MCPAccessRights: MCPAccessRights{
			Tools:     AccessControlRules{Allowed: []string{"search"}},
			Resources: AccessControlRules{Blocked: []string{"file:///etc/*"}},
			Prompts:   AccessControlRules{Allowed: []string{"greet"}, Blocked: []string{"debug"}},
		},
	}
}

func fullPolicy() Policy {
	return Policy{
		MID:                           objectIDHex("5f8d0d55b54764421b7156c3"),
		ID:                            "gold-tier",
		Name:                          "Gold & <Platinum>",
		OrgID:                         "org-1",
		Rate:                          1000,
		Per:                           1.5,
		QuotaMax:                      -1,
		QuotaRenewalRate:              86400,
		ThrottleInterval:              0.25,
		ThrottleRetryLimit:            4,
		MaxQueryDepth:                 9,
		AccessRights:                  map[string]AccessDefinition{"api-users": fullAccessDefinition(), "api-empty": {}},
		HMACEnabled:                   true,
		EnableHTTPSignatureValidation: true,
		Active:                        true,
		IsInactive:                    true,
		Tags:                          []string{"gold", "portal-app-7"},
		KeyExpiresIn:                  2592000,
		PostExpiryAction:              "delete",
		PostExpiryGracePeriod:         3600,
		Partitions:                    PolicyPartitions{Quota: true, RateLimit: true, Complexity: true, Acl: true, PerAPI: true},
		LastUpdated:                   "1700000000",
		MetaData: map[string]interface{}{
			"owner":  "team-a",
			"weight": 2.5,
			"nested": map[string]interface{}{"list": []interface{}{1.0, "two", true, nil}},
		},
		GraphQL:   map[string]GraphAccessDefinition{"api-graph": {}},
		Smoothing: fullSmoothing(),
	}
}

// FullPolicy is the fully populated policy of the goldens, for the
// programs that write goldens of stored rows.
func FullPolicy() Policy { return fullPolicy() }

func fullSession() SessionState {
	return SessionState{
		LastCheck:                     1700000001,
		Allowance:                     99.5,
		Rate:                          100,
		Per:                           60,
		ThrottleInterval:              1.5,
		ThrottleRetryLimit:            2,
		MaxQueryDepth:                 5,
		DateCreated:                   time.Date(2023, 11, 14, 23, 13, 20, 500000000, time.FixedZone("", 3600)),
		Expires:                       1800000000,
		QuotaMax:                      1000,
		QuotaRenews:                   1700086400,
		QuotaRemaining:                998,
		QuotaRenewalRate:              86400,
		AccessRights:                  map[string]AccessDefinition{"api-users": fullAccessDefinition()},
		OrgID:                         "org-1",
		OauthClientID:                 "client-9",
		OauthKeys:                     map[string]string{"key-a": "token-a"},
		Certificate:                   "cert-id-1",
		MtlsStaticCertificateBindings: []string{"cert-id-1", "cert-id-2"},
		BasicAuthData:                 BasicAuthData{Password: "$2a$10$hash", Hash: "bcrypt"},
		JWTData:                       JWTData{Secret: "s3cr3t"},
		HMACEnabled:                   true,
		EnableHTTPSignatureValidation: true,
		HmacSecret:                    "hmac-secret",
		RSACertificateId:              "rsa-1",
		IsInactive:                    true,
		ApplyPolicyID:                 "gold-tier",
		ApplyPolicies:                 []string{"gold-tier", "silver"},
		DataExpires:                   604800,
		Monitor:                       Monitor{TriggerLimits: []float64{80, 95.5, math.SmallestNonzeroFloat64}},
		EnableDetailRecording:         true,
		EnableDetailedRecording:       true,
		MetaData:                      map[string]interface{}{"tier": "gold", "count": 3.0},
		Tags:                          []string{"x", "portal-app-", "portal-org-acme"},
		Alias:                         "alice",
		LastUpdated:                   "1700000002",
		IdExtractorDeadline:           1700000100,
		SessionLifetime:               3600,
		PostExpiryAction:              "retain",
		PostExpiryGracePeriod:         60,
		KeyID:                         "runtime-only",
		Smoothing:                     fullSmoothing(),
	}
}

// limitEdges holds the access rights whose JSON the omitzero rules decide.
func limitEdges() map[string]interface{} {
	return map[string]interface{}{
		"limit_smoothing_only":         AccessDefinition{Limit: APILimit{RateLimit: RateLimit{Smoothing: fullSmoothing()}}},
		"limit_negative_zero_rate":     AccessDefinition{Limit: APILimit{RateLimit: RateLimit{Rate: math.Copysign(0, -1)}}},
		"limit_negative_zero_interval": AccessDefinition{Limit: APILimit{ThrottleInterval: math.Copysign(0, -1), QuotaMax: 1}},
		"limit_set_by_only":            AccessDefinition{Limit: APILimit{SetBy: "policy"}},
		"mcp_rules_empty_lists": AccessDefinition{
			MCPAccessRights:            MCPAccessRights{Tools: AccessControlRules{Allowed: []string{}, Blocked: []string{}}},
			JSONRPCMethodsAccessRights: AccessControlRules{Allowed: []string{}},
		},
		"endpoints_empty": AccessDefinition{Endpoints: Endpoints{}},
		"method_limits": AccessDefinition{
			JSONRPCMethods: []JSONRPCMethodLimit{{Name: "a", Limit: RateLimit{Smoothing: &RateLimitSmoothing{}}}},
			MCPPrimitives:  []MCPPrimitiveLimit{{Type: "tool", Name: "b", Limit: RateLimit{Per: 1}}},
		},
		"rate_limit_disabled_smoothing":    RateLimit{Rate: 1, Smoothing: &RateLimitSmoothing{Threshold: 500}},
		"rate_limit_enabled_smoothing":     RateLimit{Smoothing: &RateLimitSmoothing{Enabled: true}},
		"session_disabled_smoothing":       SessionState{Smoothing: &RateLimitSmoothing{Threshold: 500}},
		"session_monitor_empty_list":       SessionState{Monitor: Monitor{TriggerLimits: []float64{}}},
		"session_negative_zero_allowance":  SessionState{Allowance: math.Copysign(0, -1)},
		"policy_disabled_smoothing":        Policy{Smoothing: &RateLimitSmoothing{Threshold: 500}},
		"field_access_zero_limits":         FieldAccessDefinition{TypeName: "T", Limits: FieldLimits{}},
		"endpoint_method_zero_limit":       EndpointMethod{Name: "GET"},
		"access_definition_empty_versions": AccessDefinition{Versions: []string{}, AllowedURLs: []AccessSpec{}},
	}
}

func init() {
	register("gateway/user/testdata/policy_full.json", fullPolicy())
	register("gateway/user/testdata/policy_empty.json", Policy{})
	register("gateway/user/testdata/session_full.json", fullSession())
	register("gateway/user/testdata/session_empty.json", SessionState{})
	register("gateway/user/testdata/limit_edges.json", limitEdges())
}
