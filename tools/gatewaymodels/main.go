// Command gatewaymodels writes the golden JSON of the gateway records: Go's
// encoding/json output for the values that the files of this package
// register, which the C++ tests compare byte for byte and decode back.
//
// Usage (from tools/): GOPROXY=off go run ./gatewaymodels <src dir>
//
// The records and their golden values live in package models; a golden's
// path is relative to the src directory, e.g.
// "gateway/user/testdata/policy_full.json".
package main

import (
	"encoding/json"
	"fmt"
	"os"
	"path/filepath"
	"sort"

	"norq/tools/gatewaymodels/models"
)

func main() {
	if len(os.Args) != 2 {
		fmt.Fprintln(os.Stderr, "usage: gatewaymodels <src dir>")
		os.Exit(2)
	}
	paths := make([]string, 0, len(models.Goldens))
	for p := range models.Goldens {
		paths = append(paths, p)
	}
	sort.Strings(paths)
	for _, p := range paths {
		out, err := json.Marshal(models.Goldens[p])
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
