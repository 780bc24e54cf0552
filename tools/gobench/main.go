// Command gobench measures Go's encoding/gob on the RPC envelopes that
// bench/gob_bench.cpp measures for the C++ codec, with the same values, so
// the two sets of figures can be set side by side.
//
//	cd tools && GOPROXY=off go run ./gobench
package main

import (
	"bytes"
	"encoding/gob"
	"fmt"
	"io"
	"strings"
	"testing"

	"norq/tools/rpc/wire"
)

type DefRequest struct {
	OrgId   string
	Tags    []string
	LoadOAS bool
}

type KeysValuesPair struct {
	Keys   []string
	Values []string
}

func init() {
	gob.RegisterName("*models.DefRequest", &DefRequest{})
	gob.RegisterName("*models.KeysValuesPair", &KeysValuesPair{})
}

func request(id uint64) interface{} {
	return wire.WireRequest{ID: id, Request: &wire.DispatcherRequest{Name: ".GetApiDefinitions",
		Request: &DefRequest{OrgId: "5e9d9544a1dcd60001d0ed20", Tags: []string{"edge-eu", "edge-us"},
			LoadOAS: true}}}
}

func response(id uint64) interface{} {
	kv := &KeysValuesPair{}
	for i := 0; i < 10; i++ {
		kv.Keys = append(kv.Keys, fmt.Sprintf("apikey-%d", i))
		kv.Values = append(kv.Values, strings.Repeat("v", 64))
	}
	return wire.WireResponse{ID: id, Response: &wire.DispatcherResponse{Response: kv}}
}

// A stream of this many envelopes is decoded per round.
const streamLen = 1000

func benchEncode(mk func(uint64) interface{}) func(b *testing.B) {
	return func(b *testing.B) {
		enc := gob.NewEncoder(io.Discard)
		v := mk(1)
		b.ResetTimer()
		for i := 0; i < b.N; i++ {
			if err := enc.Encode(v); err != nil {
				b.Fatal(err)
			}
		}
	}
}

func benchDecode(mk func(uint64) interface{}, into func() interface{}) func(b *testing.B) {
	return func(b *testing.B) {
		var buf bytes.Buffer
		enc := gob.NewEncoder(&buf)
		for i := 0; i < streamLen; i++ {
			if err := enc.Encode(mk(uint64(i))); err != nil {
				b.Fatal(err)
			}
		}
		stream := buf.Bytes()
		b.ResetTimer()
		for done := 0; done < b.N; {
			dec := gob.NewDecoder(bytes.NewReader(stream))
			for j := 0; j < streamLen && done < b.N; j++ {
				if err := dec.Decode(into()); err != nil {
					b.Fatal(err)
				}
				done++
			}
		}
	}
}

func main() {
	cases := []struct {
		name string
		fn   func(b *testing.B)
	}{
		{"EncodeRequest", benchEncode(request)},
		{"DecodeRequest", benchDecode(request, func() interface{} { return &wire.WireRequest{} })},
		{"EncodeResponse", benchEncode(response)},
		{"DecodeResponse", benchDecode(response, func() interface{} { return &wire.WireResponse{} })},
	}
	for _, c := range cases {
		r := testing.Benchmark(c.fn)
		fmt.Printf("%-16s %8d ns/envelope %8d B/envelope %6d allocs/envelope\n", c.name,
			r.NsPerOp(), r.AllocedBytesPerOp(), r.AllocsPerOp())
	}
}
