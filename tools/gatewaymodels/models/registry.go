// Package models declares the gateway records as the Go gateways and
// control plane do, for the golden files of the C++ tests and for the Go
// side of the benchmarks.
package models

// Goldens maps a golden file's path, relative to the repository's src
// directory, to the value whose json.Marshal output it holds.
var Goldens = map[string]interface{}{}

// register records v to be written to path; the files of this package call
// it from their init functions.
func register(path string, v interface{}) {
	if _, dup := Goldens[path]; dup {
		panic("golden registered twice: " + path)
	}
	Goldens[path] = v
}
