// Command oasgolden writes the golden JSON of the gateway extension's
// records: Go's encoding/json output for the values that the files of this
// program register, one file per section of the extension, which the C++
// tests compare byte for byte and decode back.
//
// Usage (from tools/): GOPROXY=off go run ./oasgolden <src dir>
//
// A golden's path is relative to the src directory, e.g.
// "gateway/apidef/oas/testdata/upstream_full.json".
package main

import (
	"encoding/json"
	"fmt"
	"os"
	"path/filepath"
	"sort"
)

// goldens maps a golden file's path to the value whose json.Marshal output
// it holds.
var goldens = map[string]interface{}{}

// register records v to be written to path; the section files call it
// from their init functions.
func register(path string, v interface{}) {
	if _, dup := goldens[path]; dup {
		panic("golden registered twice: " + path)
	}
	goldens[path] = v
}

func main() {
	if len(os.Args) != 2 {
		fmt.Fprintln(os.Stderr, "usage: oasgolden <src dir>")
		os.Exit(2)
	}
	paths := make([]string, 0, len(goldens))
	for p := range goldens {
		paths = append(paths, p)
	}
	sort.Strings(paths)
	for _, p := range paths {
		out, err := json.Marshal(goldens[p])
		if err != nil {
			fmt.Fprintf(os.Stderr, "%s: %v\n", p, err)
			os.Exit(1)
		}
		full := filepath.Join(os.Args[1], p)
		if err := os.MkdirAll(filepath.Dir(full), 0o755); err != nil {
			fmt.Fprintln(os.Stderr, err)
			os.Exit(1)
		}
		if err := os.WriteFile(full, append(out, '\n'), 0o644); err != nil {
			fmt.Fprintln(os.Stderr, err)
			os.Exit(1)
		}
	}
}
