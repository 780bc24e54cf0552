// Command apidef times Go's encoding/json on the 1,000 fully populated API
// definitions that bench/apidef_json_bench.cpp times for the C++ layer, for
// comparing the two. Both sides build the same list (the golden definition
// with its name, identity, listen path and port varied per entry) and print
// its size and SHA-256, so the inputs can be checked to be identical.
//
// Usage (from tools/): GOPROXY=off go run ./gobench/apidef
package main

import (
	"crypto/sha256"
	"encoding/json"
	"fmt"
	"strconv"
	"testing"

	"norq/tools/gatewaymodels/models"
)

func makeDefinitions(n int) []models.APIDefinition {
	out := make([]models.APIDefinition, n)
	for i := range out {
		s := strconv.Itoa(i)
		d := models.FullAPIDefinition()
		d.Name = "Pets <v1> & co " + s
		d.APIID = "api-" + s
		d.Proxy.ListenPath = "/pets/" + s + "/"
		d.ListenPort = 8000 + i%100
		out[i] = d
	}
	return out
}

func main() {
	defs := makeDefinitions(1000)
	data, err := json.Marshal(defs)
	if err != nil {
		panic(err)
	}
	dec := testing.Benchmark(func(b *testing.B) {
		b.SetBytes(int64(len(data)))
		for i := 0; i < b.N; i++ {
			var out []models.APIDefinition
			if err := json.Unmarshal(data, &out); err != nil {
				b.Fatal(err)
			}
		}
	})
	enc := testing.Benchmark(func(b *testing.B) {
		b.SetBytes(int64(len(data)))
		for i := 0; i < b.N; i++ {
			if _, err := json.Marshal(defs); err != nil {
				b.Fatal(err)
			}
		}
	})
	fmt.Printf("bytes %d sha256 %x\n", len(data), sha256.Sum256(data))
	fmt.Printf("go decode %d ns/op (%.1f MB/s)\n", dec.NsPerOp(), float64(len(data))/float64(dec.NsPerOp())*1e3)
	fmt.Printf("go encode %d ns/op (%.1f MB/s)\n", enc.NsPerOp(), float64(len(data))/float64(enc.NsPerOp())*1e3)
}
