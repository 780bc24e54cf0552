package main

import (
	"encoding/json"
	"sort"
	"time"
)

// Server section, event handlers and error overrides of the gateway
// extension; the authentication block is in authentication.go.
type Server struct {
	ListenPath           ListenPath            `bson:"listenPath" json:"listenPath"`
	Authentication       *Authentication       `bson:"authentication,omitempty" json:"authentication,omitempty"`
	ClientCertificates   *ClientCertificates   `bson:"clientCertificates,omitempty" json:"clientCertificates,omitempty"`
	GatewayTags          *GatewayTags          `bson:"gatewayTags,omitempty" json:"gatewayTags,omitempty"`
	CustomDomain         *Domain               `bson:"customDomain,omitempty" json:"customDomain,omitempty"`
	DetailedActivityLogs *DetailedActivityLogs `bson:"detailedActivityLogs,omitempty" json:"detailedActivityLogs,omitempty"`
	DetailedTracing      *DetailedTracing      `bson:"detailedTracing,omitempty" json:"detailedTracing,omitempty"`
	EventHandlers        EventHandlers         `bson:"eventHandlers,omitempty" json:"eventHandlers,omitempty"`
	IPAccessControl      *IPAccessControl      `bson:"ipAccessControl,omitempty" json:"ipAccessControl,omitempty"`
	BatchProcessing      *BatchProcessing      `bson:"batchProcessing,omitempty" json:"batchProcessing,omitempty"`
	Protocol             string                `bson:"protocol,omitempty" json:"protocol,omitempty"`
	Port                 int                   `bson:"port,omitempty" json:"port,omitempty"`
}

type ListenPath struct {
	Value string `bson:"value" json:"value"`
	Strip bool   `bson:"strip,omitempty" json:"strip,omitempty"`
}

type ClientCertificates struct {
	Enabled   bool     `bson:"enabled" json:"enabled"`
	Allowlist []string `bson:"allowlist" json:"allowlist"`
}

type GatewayTags struct {
	Enabled bool     `bson:"enabled" json:"enabled"`
	Tags    []string `bson:"tags" json:"tags"`
}

type Domain struct {
	Enabled      bool     `bson:"enabled" json:"enabled"`
	Name         string   `bson:"name" json:"name"`
	Certificates []string `bson:"certificates,omitempty" json:"certificates,omitempty"`
}

type DetailedActivityLogs struct {
	Enabled bool `bson:"enabled" json:"enabled"`
}

type DetailedTracing struct {
	Enabled bool `bson:"enabled" json:"enabled"`
}

type IPAccessControl struct {
	Enabled bool     `bson:"enabled" json:"enabled"`
	Allow   []string `bson:"allow,omitempty" json:"allow,omitempty"`
	Block   []string `bson:"block,omitempty" json:"block,omitempty"`
}

type BatchProcessing struct {
	Enabled bool `bson:"enabled" json:"enabled"`
}

type WebhookEvent struct {
	URL            string           `bson:"url" json:"url"`
	Method         string           `bson:"method" json:"method"`
	CoolDownPeriod ReadableDuration `bson:"cooldownPeriod" json:"cooldownPeriod"`
	BodyTemplate   string           `bson:"bodyTemplate,omitempty" json:"bodyTemplate,omitempty"`
	Headers        Headers          `bson:"headers,omitempty" json:"headers,omitempty"`
}

type JSVMEvent struct {
	FunctionName string `bson:"functionName" json:"functionName"`
	Path         string `bson:"path" json:"path"`
}

type LogEvent struct {
	LogPrefix string `bson:"logPrefix" json:"logPrefix"`
}

type EventHandler struct {
	Enabled bool   `json:"enabled"`
	Trigger string `json:"trigger"`
	Kind    string `json:"type"`
	ID      string `json:"id,omitempty"`
	Name    string `json:"name,omitempty"`

	Webhook   WebhookEvent `json:"-"`
	JSVMEvent JSVMEvent    `json:"-"`
	LogEvent  LogEvent     `json:"-"`
}

type EventHandlers []EventHandler

// toMap writes v and reads it back as a generic map, merged into m.
func toMap(v interface{}, m map[string]interface{}) error {
	b, err := json.Marshal(v)
	if err != nil {
		return err
	}
	var part map[string]interface{}
	if err := json.Unmarshal(b, &part); err != nil {
		return err
	}
	for k, x := range part {
		m[k] = x
	}
	return nil
}

// MarshalJSON writes one flat object: the base keys and those of the
// handler's kind.
func (e EventHandler) MarshalJSON() ([]byte, error) {
	type base EventHandler
	m := map[string]interface{}{}
	if err := toMap(base(e), m); err != nil {
		return nil, err
	}
	var err error
	switch e.Kind {
	case "webhook":
		err = toMap(e.Webhook, m)
	case "custom":
		err = toMap(e.JSVMEvent, m)
	case "log":
		err = toMap(e.LogEvent, m)
	}
	if err != nil {
		return nil, err
	}
	return json.Marshal(m)
}

type ErrorOverrides struct {
	Enabled bool              `bson:"enabled" json:"enabled"`
	Value   ErrorOverridesMap `bson:"value,omitempty" json:"value,omitempty"`
}

type ErrorOverridesMap map[string][]ErrorOverride

type ErrorOverride struct {
	Match    *ErrorMatcher `bson:"match,omitempty" json:"match,omitempty"`
	Response ErrorResponse `bson:"response" json:"response"`
}

type ErrorMatcher struct {
	Flag           string `bson:"flag,omitempty" json:"flag,omitempty"`
	MessagePattern string `bson:"messagePattern,omitempty" json:"messagePattern,omitempty"`
	BodyField      string `bson:"bodyField,omitempty" json:"bodyField,omitempty"`
	BodyValue      string `bson:"bodyValue,omitempty" json:"bodyValue,omitempty"`
}

type ErrorResponse struct {
	StatusCode int               `bson:"statusCode" json:"statusCode"`
	Body       string            `bson:"body,omitempty" json:"body,omitempty"`
	Message    string            `bson:"message,omitempty" json:"message,omitempty"`
	Template   string            `bson:"template,omitempty" json:"template,omitempty"`
	Headers    map[string]string `bson:"headers,omitempty" json:"headers,omitempty"`
}

func newHeaders(m map[string]string) Headers {
	out := Headers{}
	for k, v := range m {
		out = append(out, Header{Name: k, Value: v})
	}
	sort.Slice(out, func(i, j int) bool { return out[i].Name < out[j].Name })
	return out
}

func fullEventHandlers() EventHandlers {
	return EventHandlers{
		{Enabled: true, Trigger: "QuotaExceeded", Kind: "webhook", ID: "hook-1", Name: "hook <a&b>",
			Webhook: WebhookEvent{URL: "https://hooks.example/q", Method: "POST",
				CoolDownPeriod: ReadableDuration(90 * time.Second), BodyTemplate: "templates/q.json",
				Headers: newHeaders(map[string]string{"X-B": "2", "X-A": "1"})}},
		{Enabled: false, Trigger: "RatelimitExceeded", Kind: "webhook",
			Webhook: WebhookEvent{URL: "https://hooks.example/r", Method: "GET", Headers: Headers{}}},
		{Enabled: true, Trigger: "BreakerTripped", Kind: "custom", ID: "js-1", Name: "onTrip",
			JSVMEvent: JSVMEvent{FunctionName: "onTrip", Path: "handlers/trip.js"}},
		{Enabled: true, Trigger: "AuthFailure", Kind: "log", Name: "auth",
			LogEvent: LogEvent{LogPrefix: "auth"}},
		{Enabled: true, Trigger: "KeyExpired", Kind: "other", Name: "n",
			LogEvent: LogEvent{LogPrefix: "dropped"}},
	}
}

func fullServer() *Server {
	yes := true
	return &Server{
		ListenPath:           ListenPath{Value: "/pets/", Strip: true},
		Authentication:       &Authentication{Enabled: true, SecuritySchemes: SecuritySchemes{"key": &Token{Enabled: &yes}}},
		ClientCertificates:   &ClientCertificates{Enabled: true, Allowlist: []string{"cert-1", "cert-2"}},
		GatewayTags:          &GatewayTags{Enabled: true, Tags: []string{"edge", "eu"}},
		CustomDomain:         &Domain{Enabled: true, Name: "pets.example", Certificates: []string{"c1"}},
		DetailedActivityLogs: &DetailedActivityLogs{Enabled: true},
		DetailedTracing:      &DetailedTracing{Enabled: true},
		EventHandlers:        fullEventHandlers(),
		IPAccessControl:      &IPAccessControl{Enabled: true, Allow: []string{"10.0.0.0/8"}, Block: []string{"1.2.3.4"}},
		BatchProcessing:      &BatchProcessing{Enabled: true},
		Protocol:             "h2c",
		Port:                 8443,
	}
}

func fullErrorOverrides() *ErrorOverrides {
	return &ErrorOverrides{Enabled: true, Value: ErrorOverridesMap{
		"5xx": {{Response: ErrorResponse{StatusCode: 503, Body: "{\"error\":\"<down>\"}"}}},
		"429": {
			{Match: &ErrorMatcher{Flag: "RLT", MessagePattern: "rate.*", BodyField: "code", BodyValue: "x"},
				Response: ErrorResponse{StatusCode: 429, Message: "slow down", Template: "t",
					Headers: map[string]string{"Retry-After": "1"}}},
			{Response: ErrorResponse{StatusCode: 0}},
		},
	}}
}

func init() {
	register("gateway/apidef/oas/testdata/server_full.json", fullServer())
	register("gateway/apidef/oas/testdata/server_minimal.json", &Server{})
	register("gateway/apidef/oas/testdata/event_handlers_full.json", fullEventHandlers())
	register("gateway/apidef/oas/testdata/error_overrides_full.json", fullErrorOverrides())
}
