// Command templategold writes the golden texts of the template function
// "xmlMarshal" for records (src/gateway/apidef/testdata/xml_marshal.json):
// Go's encoding/xml MarshalIndent(v, "", "  ") of the values below, which
// the C++ test builds the same way, with the error text where Go fails.
//
// Usage (from tools/): GOPROXY=off go run ./templategold ../src/gateway/apidef/testdata
package main

import (
	"encoding/json"
	"encoding/xml"
	"fmt"
	"os"
	"path/filepath"
	"time"
)

type Inner struct {
	Count int64
	Ratio float64
}

type Sample struct {
	Name    string
	Skipped string `xml:"-"`
	Renamed string `xml:"renamed"`
	Empty   string `xml:",omitempty"`
	Flag    bool
	Small   float32
	Tags    []string
	Inner   Inner
	Missing *Inner
	At      time.Time
	Any     interface{}
	Raw     []byte
	U       uint16
}

type Embeds struct {
	Inner
	Own string
}

type WithMap struct {
	M map[string]interface{}
}

type result struct {
	XML   string `json:"xml"`
	Error string `json:"error,omitempty"`
}

func main() {
	if len(os.Args) != 2 {
		fmt.Fprintln(os.Stderr, "usage: templategold <dir>")
		os.Exit(2)
	}
	at := time.Date(2024, 3, 1, 10, 30, 45, 123456789, time.FixedZone("", 2*3600))
	cases := map[string]interface{}{
		"sample": Sample{
			Name: "a<b>&\"c'\t\n\r\xff", Skipped: "s", Renamed: "r", Flag: true, Small: 1.5,
			Tags: []string{"x", "y"}, Inner: Inner{Count: -3, Ratio: 1e21}, At: at,
			Any: int64(7), Raw: []byte("hi"), U: 65535,
		},
		"empty":  Sample{},
		"embeds": Embeds{Inner: Inner{Count: 1, Ratio: 2.5}, Own: "o"},
		"map":    WithMap{M: map[string]interface{}{"a": 1.0}},
		"list":   []Inner{{Count: 1}, {Count: 2}},
		"text":   "x&y",
	}
	out := map[string]result{}
	for name, v := range cases {
		b, err := xml.MarshalIndent(v, "", "  ")
		r := result{XML: string(b)}
		if err != nil {
			r.Error = err.Error()
		}
		out[name] = r
	}
	b, err := json.MarshalIndent(out, "", "  ")
	if err == nil {
		err = os.WriteFile(filepath.Join(os.Args[1], "xml_marshal.json"), append(b, '\n'), 0o644)
	}
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
}
