// Writes ../json_golden.txt: for each input, what Go's encoding/json makes
// of it when decoded with UseNumber into interface{} and encoded again,
// with and without HTML escaping, and the error texts of a Decoder and of
// Unmarshal. Run with: cd src/kv/testdata/json_golden && GOPROXY=off go run main.go
package main

import (
	"bytes"
	"encoding/json"
	"fmt"
	"os"
	"strings"
)

var inputs = []string{
	`{"b":1.50,"a":[true,false,null]}`,
	`{"x":"<a&b>"}`,
	`"line\nnext\ttab\u0001\b\f\r\u007f"`,
	"\"\u2028\u2029\"",
	"\"bad\xff\xe2\x82\"",
	`"\ud83d\ude00 \ud800x \udc00 \ud800\u0041"`,
	`{"a":1,"a":2}`,
	`-0.0e+10`,
	`123456789012345678901234567890`,
	`{"z":{"y":[1,{"b":"\u00e9"}]},"":""}`,
	``,
	`   `,
	`{"a":`,
	`x`,
	`tru`,
	`trux`,
	`{"a" 1}`,
	`{"a":1 "b"}`,
	`[1 2]`,
	`{1:2}`,
	"\"a\nb\"",
	`"\x"`,
	`01`,
	`1.`,
	`1.x`,
	`-x`,
	`1e+`,
	`1ex`,
	`{} x`,
	`"\u12x4"`,
	`[1,]`,
	`{"a":1,}`,
	`nul`,
	`[`,
}

func main() {
	var out bytes.Buffer
	for _, in := range inputs {
		fmt.Fprintf(&out, "in %q\n", in)
		dec := json.NewDecoder(strings.NewReader(in))
		dec.UseNumber()
		var v interface{}
		if err := dec.Decode(&v); err != nil {
			fmt.Fprintf(&out, "first-error %q\n", err.Error())
		} else {
			html, err := json.Marshal(v)
			if err != nil {
				panic(err)
			}
			var b bytes.Buffer
			enc := json.NewEncoder(&b)
			enc.SetEscapeHTML(false)
			if err := enc.Encode(v); err != nil {
				panic(err)
			}
			fmt.Fprintf(&out, "html %q\n", html)
			fmt.Fprintf(&out, "nohtml %q\n", strings.TrimSuffix(b.String(), "\n"))
		}
		var w interface{}
		if err := json.Unmarshal([]byte(in), &w); err != nil {
			fmt.Fprintf(&out, "whole-error %q\n", err.Error())
		} else {
			fmt.Fprintf(&out, "whole-ok\n")
		}
	}
	if err := os.WriteFile("../json_golden.txt", out.Bytes(), 0o644); err != nil {
		panic(err)
	}
}
