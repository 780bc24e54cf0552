package main

// The extension root and its API-level settings.
type XVorlAPIGateway struct {
	Info           Info            `bson:"info" json:"info"`
	Upstream       Upstream        `bson:"upstream" json:"upstream"`
	Server         Server          `bson:"server" json:"server"`
	Middleware     *Middleware     `bson:"middleware,omitempty" json:"middleware,omitempty"`
	ErrorOverrides *ErrorOverrides `bson:"errorOverrides,omitempty" json:"errorOverrides,omitempty"`
}

type Info struct {
	ID         string      `bson:"id,omitempty" json:"id,omitempty"`
	DBID       string      `bson:"dbId,omitempty" json:"dbId,omitempty"`
	OrgID      string      `bson:"orgId,omitempty" json:"orgId,omitempty"`
	Name       string      `bson:"name" json:"name"`
	Expiration string      `bson:"expiration,omitempty" json:"expiration,omitempty"`
	State      State       `bson:"state" json:"state"`
	Versioning *Versioning `bson:"versioning,omitempty" json:"versioning,omitempty"`
}

type State struct {
	Active   bool `bson:"active" json:"active"`
	Internal bool `bson:"internal,omitempty" json:"internal,omitempty"`
}

type Versioning struct {
	Enabled              bool          `bson:"enabled" json:"enabled"`
	Name                 string        `bson:"name,omitempty" json:"name,omitempty"`
	Default              string        `bson:"default" json:"default"`
	Location             string        `bson:"location" json:"location"`
	Key                  string        `bson:"key,omitempty" json:"key,omitempty"`
	Versions             []VersionToID `bson:"versions" json:"versions"`
	StripVersioningData  bool          `bson:"stripVersioningData,omitempty" json:"stripVersioningData,omitempty"`
	UrlVersioningPattern string        `bson:"urlVersioningPattern,omitempty" json:"urlVersioningPattern,omitempty"`
	FallbackToDefault    bool          `bson:"fallbackToDefault,omitempty" json:"fallbackToDefault,omitempty"`
}

type VersionToID struct {
	Name string `bson:"name" json:"name"`
	ID   string `bson:"id" json:"id"`
}

func fullInfo() Info {
	return Info{ID: "api-1", DBID: "0123456789abcdef01234567", OrgID: "org-1", Name: "Pets <&>",
		Expiration: "2030-01-02 15:04", State: State{Active: true, Internal: true},
		Versioning: &Versioning{Enabled: true, Name: "v1", Default: "v1", Location: "url-param",
			Key: "ver", Versions: []VersionToID{{"v1", "api-1"}, {"v2", "api-2"}},
			StripVersioningData: true, UrlVersioningPattern: "^v[0-9]+$", FallbackToDefault: true}}
}

func init() {
	register("gateway/apidef/oas/testdata/info_full.json", fullInfo())
	register("gateway/apidef/oas/testdata/extension_full.json", &XVorlAPIGateway{
		Info:           fullInfo(),
		Upstream:       Upstream{URL: "http://upstream.example"},
		Server:         *fullServer(),
		Middleware:     &Middleware{Global: fullGlobal(), Operations: Operations{"getPets": fullOperation()}},
		ErrorOverrides: fullErrorOverrides(),
	})
	register("gateway/apidef/oas/testdata/extension_minimal.json", &XVorlAPIGateway{})
}
