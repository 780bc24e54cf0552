// Command gob is the Go reference for the C++ typed-value stream codec in
// src/encoding/gob: it writes golden streams with Go's own encoding/gob and
// checks streams written by the C++ encoder against the same table of values.
//
//	GOPROXY=off go run . write ../../../src/encoding/gob/testdata
//	GOPROXY=off go run . check <stream name> <file>
//	GOPROXY=off go run . check-dir <dir of <stream name>.gob files>
//
// Every stream is a list of values encoded one after the other on one
// Encoder, so later values reuse the type definitions of earlier ones.
// Streams whose name ends in ".deflate" pass through raw DEFLATE at level 1
// with a sync flush after every value, as the RPC stream does.
package main

import (
	"bytes"
	"compress/flate"
	"encoding/gob"
	"fmt"
	"io"
	"math"
	"os"
	"path/filepath"
	"reflect"
	"sort"
	"strings"
	"time"

	"norq/tools/rpc/wire"
)

type Scalars struct {
	B   bool
	I   int
	I8  int8
	I16 int16
	I32 int32
	I64 int64
	U   uint
	U8  uint8
	U16 uint16
	U32 uint32
	U64 uint64
	F32 float32
	F64 float64
	S   string
	Bs  []byte
}

type Inner struct {
	Name string
	N    int64
}

type Composite struct {
	Strs   []string
	Ints   []int64
	Arr    [3]int32
	M      map[string]int64
	MI     map[int64]Inner
	In     Inner
	PIn    *Inner
	Ins    []Inner
	PIns   []*Inner
	Nested [][]string
	Any    interface{}
	Anys   []interface{}
	T      time.Time
	EmptyM map[string]string
}

type Node struct {
	Value int
	Next  *Node
	Kids  []Node
}

// The RPC payloads (the envelopes come from package wire).
type DefRequest struct {
	OrgId   string
	Tags    []string
	LoadOAS bool
}

type KeysValuesPair struct {
	Keys   []string
	Values []string
}

// Binary travels through MarshalBinary, as a BinaryMarshaler type.
type Binary struct{ X int }

func (b Binary) MarshalBinary() ([]byte, error) { return []byte{byte(b.X), 'b'}, nil }
func (b *Binary) UnmarshalBinary(d []byte) error {
	if len(d) != 2 {
		return fmt.Errorf("bad Binary")
	}
	b.X = int(d[0])
	return nil
}

// Text travels through MarshalText, as a TextMarshaler type.
type Text struct{ S string }

func (t Text) MarshalText() ([]byte, error) { return []byte("t:" + t.S), nil }
func (t *Text) UnmarshalText(d []byte) error {
	if !bytes.HasPrefix(d, []byte("t:")) {
		return fmt.Errorf("bad Text")
	}
	t.S = string(d[2:])
	return nil
}

type Marshalers struct {
	Bin  Binary
	Txt  Text
	PBin *Binary
	Bins []Binary
	When time.Time
}

// Wide is read into Narrow, which lacks most fields: the receiver must read
// past every kind of value.
type Wide struct {
	Keep string
	Int  int64
	Str  string
	Strs []string
	M    map[string][]int
	In   Inner
	PIn  *Inner
	Ins  []Inner
	Any  interface{}
	T    time.Time
	Bin  Binary
	Arr  [2]float64
	Bs   []byte
	Cx   complex128
	Last int32
}

type Narrow struct {
	Keep string
	Last int32
}

func init() {
	gob.RegisterName("*models.DefRequest", &DefRequest{})
	gob.RegisterName("*models.KeysValuesPair", &KeysValuesPair{})
}

var when = time.Date(2023, 4, 5, 6, 7, 8, 9, time.UTC)

// The streams, by name, and the values each one carries.
var streams = map[string][]interface{}{
	"scalars": {
		Scalars{B: true, I: -1, I8: -128, I16: 32767, I32: math.MinInt32, I64: math.MaxInt64,
			U: 1, U8: 255, U16: 65535, U32: math.MaxUint32, U64: math.MaxUint64,
			F32: 1.5, F64: -2.25e300, S: "h\u00e9llo\x00", Bs: []byte{0, 1, 2, 255}},
		Scalars{},
		Scalars{I64: 1, S: "x"},
	},
	"composite": {
		Composite{
			Strs:   []string{"a", "", "c"},
			Ints:   []int64{-1, 0, 1 << 40},
			Arr:    [3]int32{1, -2, 3},
			M:      map[string]int64{"one": 1, "zero": 0},
			MI:     map[int64]Inner{7: {Name: "seven", N: 7}},
			In:     Inner{Name: "in", N: -5},
			PIn:    &Inner{Name: "p"},
			Ins:    []Inner{{Name: "a", N: 1}, {}},
			PIns:   []*Inner{{Name: "b", N: 2}},
			Nested: [][]string{{"x"}, {}, {"y", "z"}},
			Any:    "str",
			Anys:   []interface{}{int64(5), "s", &DefRequest{OrgId: "o"}, []string{"q"}, nil},
			T:      when,
			EmptyM: map[string]string{},
		},
		Composite{},
	},
	"toplevel": {
		int64(-7), "hello", []string{"a", "b"}, map[string]int{"k": 1}, 3.5, true, uint8(200),
		Inner{Name: "top"}, []Inner{{N: 1}}, []byte("raw"),
	},
	"recursive": {
		Node{Value: 1, Next: &Node{Value: 2, Next: &Node{Value: 3}},
			Kids: []Node{{Value: 4, Kids: []Node{{Value: 5}}}}},
	},
	"rpc_requests":         requests(),
	"rpc_requests.deflate": requests(),
	"rpc_responses": {
		wire.WireResponse{ID: 1, Response: &wire.DispatcherResponse{Response: true}},
		wire.WireResponse{ID: 2, Response: &wire.DispatcherResponse{Response: []string{"x", "y"}}},
		wire.WireResponse{ID: 3, Response: &wire.DispatcherResponse{
			Response: &KeysValuesPair{Keys: []string{"k"}, Values: []string{"v"}}}},
		wire.WireResponse{ID: 4, Response: &wire.DispatcherResponse{Error: "Access Denied"}},
		wire.WireResponse{ID: 5, Error: "Panic occured: boom"},
		wire.WireResponse{ID: 6, Response: &wire.DispatcherResponse{Response: "text"}},
		wire.WireResponse{ID: 7, Response: &wire.DispatcherResponse{Response: int64(-1)}},
		wire.WireResponse{ID: 8, Response: &wire.DispatcherResponse{
			Response: &KeysValuesPair{Keys: []string{"k2"}}}},
	},
	"marshalers": {
		Marshalers{Bin: Binary{X: 7}, Txt: Text{S: "x"}, PBin: &Binary{X: 9},
			Bins: []Binary{{X: 1}, {X: 2}}, When: when},
		Marshalers{},
	},
	// Strings and byte slices long enough that the C++ encoder copies
	// them in after the messages around them are framed.
	"texts": {
		long(16384),
		wire.WireResponse{ID: 1, Response: &wire.DispatcherResponse{Response: long(20000)}},
		[]string{long(16384), "x", long(16400)},
		[]byte(long(16384)),
		Composite{Strs: []string{long(16400)}, Any: long(16384)},
	},
	"wide": {
		Wide{Keep: "kept", Int: 9, Str: "s", Strs: []string{"a"}, M: map[string][]int{"m": {1, 2}},
			In: Inner{Name: "i"}, PIn: &Inner{N: 3}, Ins: []Inner{{Name: "x"}},
			Any: &DefRequest{OrgId: "o", Tags: []string{"t"}}, T: when, Bin: Binary{X: 7},
			Arr: [2]float64{1, 2}, Bs: []byte{9}, Cx: complex(1, -1), Last: 42},
	},
}

// long is n bytes (a multiple of 16) of a repeating pattern.
func long(n int) string { return strings.Repeat("0123456789abcdef", n/16) }

func requests() []interface{} {
	return []interface{}{
		wire.WireRequest{ID: 1, Request: &wire.DispatcherRequest{Name: ".Login", Request: "the-key"}},
		wire.WireRequest{ID: 2, Request: &wire.DispatcherRequest{Name: ".GetKeys", Request: "*"}},
		wire.WireRequest{ID: 3, Request: &wire.DispatcherRequest{Name: ".GetApiDefinitions",
			Request: &DefRequest{OrgId: "org1", Tags: []string{"a", "b"}, LoadOAS: true}}},
		wire.WireRequest{ID: 0, Request: &wire.DispatcherRequest{Name: ".Ping"}},
		wire.WireRequest{ID: 5, Request: &wire.DispatcherRequest{Name: ".DeleteKeys",
			Request: []string{"k1", "k2"}}},
		wire.WireRequest{ID: 6, Request: &wire.DispatcherRequest{Name: ".GetKey", Request: int64(42)}},
		wire.WireRequest{ID: 7, Request: &wire.DispatcherRequest{Name: ".Flag", Request: true}},
		wire.WireRequest{ID: 8, Request: &wire.DispatcherRequest{Name: ".Count", Request: 7}},
		wire.WireRequest{ID: 9},
		wire.WireRequest{ID: 10, Request: "not a dispatcher request"},
	}
}

// decodeInto is the type each value of a stream is read back as.
func decodeInto(name string, v interface{}) interface{} {
	if name == "wide" {
		return &Narrow{}
	}
	return reflect.New(reflect.TypeOf(v)).Interface()
}

// expected is what reading v back must give.
func expected(name string, v interface{}) interface{} {
	if w, ok := v.(Wide); ok {
		return Narrow{Keep: w.Keep, Last: w.Last}
	}
	if c, ok := v.(Composite); ok && c.Nested != nil {
		// An empty slice read into a nil one stays nil.
		c.Nested = [][]string{{"x"}, nil, {"y", "z"}}
		return c
	}
	return v
}

// write writes the streams in name order, so that type ids come out the
// same on every run; only the order of map entries varies, as Go's does.
func write(dir string) error {
	names := make([]string, 0, len(streams))
	for name := range streams {
		names = append(names, name)
	}
	sort.Strings(names)
	for _, name := range names {
		values := streams[name]
		var buf bytes.Buffer
		var w io.Writer = &buf
		var fw *flate.Writer
		if strings.HasSuffix(name, ".deflate") {
			fw, _ = flate.NewWriter(&buf, flate.BestSpeed)
			w = fw
		}
		enc := gob.NewEncoder(w)
		for _, v := range values {
			if err := enc.Encode(v); err != nil {
				return fmt.Errorf("%s: %v", name, err)
			}
			if fw != nil {
				if err := fw.Flush(); err != nil {
					return err
				}
			}
		}
		if err := os.WriteFile(filepath.Join(dir, name+".gob"), buf.Bytes(), 0o644); err != nil {
			return err
		}
	}
	return nil
}

func check(name, file string) error {
	values, ok := streams[name]
	if !ok {
		return fmt.Errorf("no stream %q", name)
	}
	data, err := os.ReadFile(file)
	if err != nil {
		return err
	}
	var r io.Reader = bytes.NewReader(data)
	if strings.HasSuffix(name, ".deflate") {
		r = flate.NewReader(r)
	}
	dec := gob.NewDecoder(r)
	for i, v := range values {
		into := decodeInto(name, v)
		if err := dec.Decode(into); err != nil {
			return fmt.Errorf("%s value %d: %v", name, i, err)
		}
		got := reflect.ValueOf(into).Elem().Interface()
		if want := expected(name, v); !reflect.DeepEqual(got, want) {
			return fmt.Errorf("%s value %d:\n got %#v\nwant %#v", name, i, got, want)
		}
	}
	// A compressed stream that was never closed, like a live connection's,
	// ends without a final block.
	var extra interface{}
	err = dec.Decode(&extra)
	if strings.HasSuffix(name, ".deflate") && err == io.ErrUnexpectedEOF {
		err = io.EOF
	}
	if err != io.EOF {
		return fmt.Errorf("%s: data after the last value (%v)", name, err)
	}
	return nil
}

// checkDir checks every <stream>.gob file in dir and fails unless there is
// at least one.
func checkDir(dir string) error {
	n := 0
	for name := range streams {
		file := filepath.Join(dir, name+".gob")
		if _, err := os.Stat(file); err != nil {
			continue
		}
		if err := check(name, file); err != nil {
			return err
		}
		n++
	}
	if n == 0 {
		return fmt.Errorf("no streams in %s", dir)
	}
	return nil
}

func main() {
	var err error
	switch {
	case len(os.Args) == 3 && os.Args[1] == "write":
		err = write(os.Args[2])
	case len(os.Args) == 4 && os.Args[1] == "check":
		err = check(os.Args[2], os.Args[3])
	case len(os.Args) == 3 && os.Args[1] == "check-dir":
		err = checkDir(os.Args[2])
	default:
		err = fmt.Errorf("usage: gob write <dir> | gob check <stream> <file> | gob check-dir <dir>")
	}
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	fmt.Println("ok")
}
