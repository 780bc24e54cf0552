// Command openapigold writes the goldens of the OpenAPI document tests: each
// <name>.want.json in the directory given (a readable, hand-written
// expectation) becomes <name>.golden.json, the bytes Go's encoding/json
// writes for the same data (keys sorted, HTML characters escaped, numbers
// as float64).
package main

import (
	"encoding/json"
	"fmt"
	"os"
	"path/filepath"
	"strings"
)

func main() {
	if len(os.Args) != 2 {
		fmt.Fprintln(os.Stderr, "usage: openapigold <testdata dir>")
		os.Exit(2)
	}
	wants, err := filepath.Glob(filepath.Join(os.Args[1], "*.want.json"))
	if err != nil {
		panic(err)
	}
	for _, w := range wants {
		data, err := os.ReadFile(w)
		if err != nil {
			panic(err)
		}
		var v interface{}
		if err := json.Unmarshal(data, &v); err != nil {
			panic(fmt.Sprintf("%s: %v", w, err))
		}
		out, err := json.Marshal(v)
		if err != nil {
			panic(err)
		}
		golden := strings.TrimSuffix(w, ".want.json") + ".golden.json"
		if err := os.WriteFile(golden, out, 0o644); err != nil {
			panic(err)
		}
	}
}
