// Command analytics times the roll-up of 100,000 analytics records of
// 1,000 APIs and 10 organisations into per-organisation aggregates, with
// plain Go maps, for comparing with bench/analytics_aggregate_bench.cpp.
// Both sides build the same records and print the same check line (total
// hits and dimension entries), so the work can be checked to be identical.
//
// Usage (from tools/): GOPROXY=off go run ./gobench/analytics
package main

import (
	"encoding/base64"
	"encoding/hex"
	"fmt"
	"strconv"
	"strings"
	"testing"
	"time"
)

// The analytics record with every field of the service's record, so that
// both sides walk records of the same size.
type record struct {
	Method, Host, Path, RawPath                 string
	ContentLength                               int64
	UserAgent                                   string
	Day, Month, Year, Hour, ResponseCode        int64
	APIKey                                      string
	TimeStamp                                   time.Time
	APIVersion, APIName, APIID, OrgID, OauthID  string
	RequestTime                                 int64
	RawRequest, RawResponse, IPAddress          string
	ISO                                         string
	GeoNameID                                   uint
	Names                                       map[string]string
	Latitude, Longitude                         float64
	TimeZone                                    string
	Open, Closed, BytesIn, BytesOut             int64
	Total, Upstream, Gateway                    int64
	Tags                                        []string
	Alias                                       string
	TrackPath                                   bool
	ExpireAt                                    time.Time
	ApiSchema, OriginalPath, ListenPath         string
	Variables                                   string
	RootFields                                  []string
	Types                                       map[string][]string
	Errors                                      []interface{}
	OperationType                               int
	HasErrors, IsGraphQL, IsMCP                 bool
	JSONRPCMethod, PrimitiveType, PrimitiveName string
	CollectionName                              string
}

type counter struct {
	Hits, Success, ErrorTotal              int64
	RequestTime, TotalRequestTime          float64
	Identifier, HumanIdentifier            string
	LastTime                               time.Time
	OpenConnections, ClosedConnections     int64
	BytesIn, BytesOut                      int64
	MaxUpstreamLatency, MinUpstreamLatency int64
	TotalUpstreamLatency                   int64
	MaxLatency, MinLatency, TotalLatency   int64
	ErrorMap                               map[string]int64
}

type aggregate struct {
	TimeStamp, LastTime                                   time.Time
	OrgID                                                 string
	APIKeys, Errors, Versions, APIID, OauthIDs, Geo, Tags map[string]*counter
	Endpoints, ApiEndpoint                                map[string]*counter
	KeyEndpoint, OauthEndpoint                            map[string]map[string]*counter
	Total                                                 counter
}

var codes = []int64{200, 200, 201, 304, 404, 500, 200, 429}
var isos = []string{"GB", "US", "DE", "FR"}

func makeRecords(n int) []record {
	base := time.Date(2026, 12, 15, 10, 0, 0, 0, time.UTC)
	out := make([]record, n)
	for i := range out {
		code := codes[i%8]
		if i%97 == 0 {
			code = -1
		}
		oauth := ""
		if i%4 == 0 {
			oauth = "client-" + strconv.Itoa(i%200)
		}
		out[i] = record{
			OrgID:        "org-" + strconv.Itoa(i%10),
			APIID:        "api-" + strconv.Itoa(i%1000),
			APIName:      "API " + strconv.Itoa(i%1000),
			APIVersion:   "v" + strconv.Itoa(i%3),
			APIKey:       "k" + strconv.Itoa(i%5000),
			Alias:        "alias-" + strconv.Itoa(i%5000),
			OauthID:      oauth,
			Path:         "/path/" + strconv.Itoa(i%20) + ".json",
			ISO:          isos[i%4],
			ResponseCode: code,
			RequestTime:  int64(10 + i%90),
			Total:        int64(10 + i%90),
			Upstream:     int64(5 + i%50),
			Open:         int64(i % 3),
			Closed:       int64(i % 2),
			BytesIn:      int64(100 + i%1000),
			BytesOut:     int64(200 + i%500),
			Tags:         []string{"tag-" + strconv.Itoa(i%7), "key-" + strconv.Itoa(i%11), " env.prod "},
			TrackPath:    i%2 == 0,
			TimeStamp:    base.Add(time.Duration(i) * 10 * time.Millisecond),
		}
	}
	return out
}

func doHash(s string) string {
	return strings.TrimRight(base64.StdEncoding.EncodeToString([]byte(s)), "=")
}

func merge(b *counter, c *counter) *counter {
	if c == nil {
		n := *b
		n.ErrorMap = make(map[string]int64, len(b.ErrorMap))
		for k, v := range b.ErrorMap {
			n.ErrorMap[k] = v
		}
		return &n
	}
	c.Hits += b.Hits
	c.Success += b.Success
	c.ErrorTotal += b.ErrorTotal
	for k, v := range b.ErrorMap {
		c.ErrorMap[k] += v
	}
	c.TotalRequestTime += b.TotalRequestTime
	c.RequestTime = c.TotalRequestTime / float64(c.Hits)
	if b.MaxLatency > c.MaxLatency {
		c.MaxLatency = b.MaxLatency
	}
	if b.MaxUpstreamLatency > c.MaxUpstreamLatency {
		c.MaxUpstreamLatency = b.MaxUpstreamLatency
	}
	if b.ErrorTotal == 0 {
		if b.MinLatency < c.MinLatency {
			c.MinLatency = b.MinLatency
		}
		if b.MinUpstreamLatency < c.MinUpstreamLatency {
			c.MinUpstreamLatency = b.MinUpstreamLatency
		}
	}
	c.TotalLatency += b.TotalLatency
	c.TotalUpstreamLatency += b.TotalUpstreamLatency
	return c
}

func put(m map[string]*counter, key string, b *counter, id, human string, keepHuman bool) {
	c := merge(b, m[key])
	m[key] = c
	c.Identifier = id
	if !keepHuman {
		c.HumanIdentifier = human
	}
}

func newAggregate(r *record) *aggregate {
	mk := func() map[string]*counter { return map[string]*counter{} }
	t := r.TimeStamp
	return &aggregate{
		TimeStamp: time.Date(t.Year(), t.Month(), t.Day(), t.Hour(), t.Minute(), 0, 0, t.Location()),
		OrgID:     r.OrgID, LastTime: r.TimeStamp,
		APIKeys: mk(), Errors: mk(), Versions: mk(), APIID: mk(), OauthIDs: mk(), Geo: mk(), Tags: mk(),
		Endpoints: mk(), ApiEndpoint: mk(),
		KeyEndpoint: map[string]map[string]*counter{}, OauthEndpoint: map[string]map[string]*counter{},
		Total: counter{ErrorMap: map[string]int64{}},
	}
}

func increment(a *aggregate, r *record) {
	a.LastTime = r.TimeStamp
	a.Total.LastTime = r.TimeStamp
	if r.ResponseCode == -1 {
		a.Total.OpenConnections += r.Open
		a.Total.ClosedConnections += r.Closed
		a.Total.BytesIn += r.BytesIn
		a.Total.BytesOut += r.BytesOut
		if r.APIID != "" {
			c := a.APIID[r.APIID]
			if c == nil {
				c = &counter{Identifier: r.APIID, HumanIdentifier: r.APIName, ErrorMap: map[string]int64{}}
				a.APIID[r.APIID] = c
			}
			c.BytesIn += r.BytesIn
			c.BytesOut += r.BytesOut
		}
		return
	}
	code := r.ResponseCode
	b := &counter{Hits: 1, ErrorMap: map[string]int64{}, LastTime: r.TimeStamp,
		RequestTime: float64(r.RequestTime), TotalRequestTime: float64(r.RequestTime),
		MaxLatency: r.Total, MinLatency: r.Total, TotalLatency: r.Total,
		MaxUpstreamLatency: r.Upstream, MinUpstreamLatency: r.Upstream, TotalUpstreamLatency: r.Upstream}
	codeText := ""
	success := code >= 200 && code <= 299
	if success {
		b.Success = 1
	}
	if code >= 400 {
		b.ErrorTotal = 1
		codeText = strconv.FormatInt(code, 10)
		b.ErrorMap[codeText] = 1
	}
	t := &a.Total
	t.Hits++
	t.TotalRequestTime += float64(r.RequestTime)
	t.RequestTime = t.TotalRequestTime / float64(t.Hits)
	if code >= 400 {
		t.ErrorTotal++
		t.ErrorMap[codeText]++
	} else if success {
		t.Success++
	}
	t.TotalLatency += r.Total
	t.TotalUpstreamLatency += r.Upstream
	if r.Total > t.MaxLatency {
		t.MaxLatency = r.Total
	}
	if r.Upstream > t.MaxUpstreamLatency {
		t.MaxUpstreamLatency = r.Upstream
	}
	if t.Hits == 1 {
		t.MinLatency, t.MinUpstreamLatency = r.Total, r.Upstream
	} else if success {
		if r.Total < t.MinLatency {
			t.MinLatency = r.Total
		}
		if r.Upstream < t.MinUpstreamLatency {
			t.MinUpstreamLatency = r.Upstream
		}
	}
	if r.APIID != "" {
		put(a.APIID, r.APIID, b, r.APIID, r.APIName, false)
	}
	if code >= 400 {
		put(a.Errors, codeText, b, codeText, "", true)
	}
	if r.APIVersion != "" {
		put(a.Versions, doHash(r.APIID+":"+r.APIVersion), b, r.APIVersion, r.APIVersion, false)
	}
	if r.APIKey != "" {
		put(a.APIKeys, r.APIKey, b, r.APIKey, r.Alias, false)
	}
	if r.OauthID != "" {
		put(a.OauthIDs, r.OauthID, b, r.OauthID, "", true)
	}
	if r.ISO != "" {
		put(a.Geo, r.ISO, b, r.ISO, r.ISO, false)
	}
	for _, tag := range r.Tags {
		trimmed := strings.ReplaceAll(strings.TrimSpace(tag), ".", "")
		if trimmed == "" || strings.HasPrefix(tag, "key-") {
			continue
		}
		put(a.Tags, trimmed, b, trimmed, trimmed, false)
	}
	if r.TrackPath {
		put(a.Endpoints, strings.ReplaceAll(r.Path, ".", "\\u2e"), b, r.Path, r.Path, false)
		key := hex.EncodeToString([]byte(r.APIID + ":" + r.APIVersion + ":" + r.Path))
		put(a.ApiEndpoint, key, b, key, r.Path, false)
		hash := doHash(r.APIID + ":" + r.Path)
		if r.APIKey != "" {
			if a.KeyEndpoint[r.APIKey] == nil {
				a.KeyEndpoint[r.APIKey] = map[string]*counter{}
			}
			put(a.KeyEndpoint[r.APIKey], hash, b, hash, hash, false)
		}
		if r.OauthID != "" {
			if a.OauthEndpoint[r.OauthID] == nil {
				a.OauthEndpoint[r.OauthID] = map[string]*counter{}
			}
			put(a.OauthEndpoint[r.OauthID], hash, b, hash, hash, false)
		}
	}
}

func aggregateData(data []record) map[string]*aggregate {
	out := map[string]*aggregate{}
	for i := range data {
		r := &data[i]
		if r.OrgID == "" || r.IsGraphQL || r.IsMCP {
			continue
		}
		a := out[r.OrgID]
		if a == nil {
			a = newAggregate(r)
			out[r.OrgID] = a
		}
		increment(a, r)
	}
	return out
}

func check(out map[string]*aggregate) string {
	var hits, entries int64
	for _, a := range out {
		hits += a.Total.Hits
		for _, m := range []map[string]*counter{a.APIKeys, a.Errors, a.Versions, a.APIID, a.OauthIDs, a.Geo, a.Tags, a.Endpoints, a.ApiEndpoint} {
			entries += int64(len(m))
		}
		for _, m := range a.KeyEndpoint {
			entries += int64(len(m))
		}
		for _, m := range a.OauthEndpoint {
			entries += int64(len(m))
		}
	}
	return fmt.Sprintf("organisations=%d hits=%d entries=%d", len(out), hits, entries)
}

func main() {
	records := makeRecords(100000)
	fmt.Println(check(aggregateData(records)))
	// The fastest of several batches: the machine may be shared, and the
	// fastest run is the one least disturbed by other work.
	best := time.Duration(1 << 62)
	res := testing.Benchmark(func(b *testing.B) {
		for i := 0; i < b.N; i++ {
			start := time.Now()
			aggregateData(records)
			if d := time.Since(start); d < best {
				best = d
			}
		}
	})
	perOp := float64(res.T.Nanoseconds()) / float64(res.N)
	fmt.Printf("Go plain maps: mean %.0f ms per batch (%.0f records/s), fastest %.0f ms (%.0f records/s)\n",
		perOp/1e6, 100000/(perOp/1e9), float64(best.Nanoseconds())/1e6, 100000/best.Seconds())
}
