// Command msgpackgold writes the MessagePack encoding of a table of values,
// and of a fully populated analytics-shaped record, as the goldens of the
// msgpack codec tests.
//
// Go's standard library has no MessagePack, so the encoder below is written
// by hand from the published MessagePack format: integers in the smallest
// form (non-negative values unsigned), float32 and float64 at their widths,
// str and bin by length, nil for nil pointers, interfaces, slices and maps,
// maps in ascending key order, records as maps keyed by their exported
// field names in declaration order, and time.Time as the array of its Unix
// seconds and the nanoseconds within the second.
//
// Each value goes to <dir>/values/<name>.bin; the record to
// <dir>/analytics_record.bin.
//
// Usage: go run ./msgpackgold ../src/encoding/msgpack/testdata
package main

import (
	"encoding/binary"
	"fmt"
	"math"
	"os"
	"path/filepath"
	"reflect"
	"sort"
	"time"
)

var timeType = reflect.TypeOf(time.Time{})

func coded(b []byte, code byte, v uint64, n int) []byte {
	b = append(b, code)
	for i := n - 1; i >= 0; i-- {
		b = append(b, byte(v>>(8*uint(i))))
	}
	return b
}

func putUint(b []byte, u uint64) []byte {
	switch {
	case u <= 0x7f:
		return append(b, byte(u))
	case u <= 0xff:
		return coded(b, 0xcc, u, 1)
	case u <= 0xffff:
		return coded(b, 0xcd, u, 2)
	case u <= 0xffffffff:
		return coded(b, 0xce, u, 4)
	}
	return coded(b, 0xcf, u, 8)
}

func putInt(b []byte, i int64) []byte {
	switch {
	case i >= 0:
		return putUint(b, uint64(i))
	case i >= -32:
		return append(b, byte(i))
	case i >= math.MinInt8:
		return coded(b, 0xd0, uint64(i), 1)
	case i >= math.MinInt16:
		return coded(b, 0xd1, uint64(i), 2)
	case i >= math.MinInt32:
		return coded(b, 0xd2, uint64(i), 4)
	}
	return coded(b, 0xd3, uint64(i), 8)
}

func putLen(b []byte, n int, fix byte, fixMax int, c8, c16, c32 byte) []byte {
	switch {
	case n <= fixMax:
		return append(b, fix|byte(n))
	case c8 != 0 && n <= 0xff:
		return coded(b, c8, uint64(n), 1)
	case n <= 0xffff:
		return coded(b, c16, uint64(n), 2)
	}
	return coded(b, c32, uint64(n), 4)
}

func putStr(b []byte, s string) []byte {
	b = putLen(b, len(s), 0xa0, 31, 0xd9, 0xda, 0xdb)
	return append(b, s...)
}

func putBin(b []byte, p []byte) []byte {
	// bin has no fix form: -1 keeps every length out of it.
	b = putLen(b, len(p), 0, -1, 0xc4, 0xc5, 0xc6)
	return append(b, p...)
}

func putArrayHeader(b []byte, n int) []byte { return putLen(b, n, 0x90, 15, 0, 0xdc, 0xdd) }
func putMapHeader(b []byte, n int) []byte   { return putLen(b, n, 0x80, 15, 0, 0xde, 0xdf) }

func encode(b []byte, v reflect.Value) []byte {
	switch v.Kind() {
	case reflect.Invalid:
		return append(b, 0xc0)
	case reflect.Bool:
		if v.Bool() {
			return append(b, 0xc3)
		}
		return append(b, 0xc2)
	case reflect.Int, reflect.Int8, reflect.Int16, reflect.Int32, reflect.Int64:
		return putInt(b, v.Int())
	case reflect.Uint, reflect.Uint8, reflect.Uint16, reflect.Uint32, reflect.Uint64:
		return putUint(b, v.Uint())
	case reflect.Float32:
		b = append(b, 0xca)
		return binary.BigEndian.AppendUint32(b, math.Float32bits(float32(v.Float())))
	case reflect.Float64:
		b = append(b, 0xcb)
		return binary.BigEndian.AppendUint64(b, math.Float64bits(v.Float()))
	case reflect.String:
		return putStr(b, v.String())
	case reflect.Pointer, reflect.Interface:
		if v.IsNil() {
			return append(b, 0xc0)
		}
		return encode(b, v.Elem())
	case reflect.Slice:
		if v.IsNil() {
			return append(b, 0xc0)
		}
		if v.Type().Elem().Kind() == reflect.Uint8 {
			return putBin(b, v.Bytes())
		}
		fallthrough
	case reflect.Array:
		b = putArrayHeader(b, v.Len())
		for i := 0; i < v.Len(); i++ {
			b = encode(b, v.Index(i))
		}
		return b
	case reflect.Map:
		if v.IsNil() {
			return append(b, 0xc0)
		}
		keys := v.MapKeys()
		sort.Slice(keys, func(i, j int) bool {
			switch keys[i].Kind() {
			case reflect.String:
				return keys[i].String() < keys[j].String()
			case reflect.Int, reflect.Int64:
				return keys[i].Int() < keys[j].Int()
			}
			panic("map key kind not in the table: " + keys[i].Kind().String())
		})
		b = putMapHeader(b, len(keys))
		for _, k := range keys {
			b = encode(b, k)
			b = encode(b, v.MapIndex(k))
		}
		return b
	case reflect.Struct:
		if v.Type() == timeType {
			t := v.Interface().(time.Time)
			b = putArrayHeader(b, 2)
			b = putInt(b, t.Unix())
			return putUint(b, uint64(t.Nanosecond()))
		}
		t := v.Type()
		var fields []int
		for i := 0; i < t.NumField(); i++ {
			if t.Field(i).Anonymous {
				panic("embedded fields are not in the table")
			}
			if t.Field(i).IsExported() {
				fields = append(fields, i)
			}
		}
		b = putMapHeader(b, len(fields))
		for _, i := range fields {
			b = putStr(b, t.Field(i).Name)
			b = encode(b, v.Field(i))
		}
		return b
	}
	panic("kind not in the table: " + v.Kind().String())
}

// pattern gives n bytes cycling through the lower-case letters.
func pattern(n int) string {
	p := make([]byte, n)
	for i := range p {
		p[i] = byte('a' + i%26)
	}
	return string(p)
}

type Inner struct {
	A int64
	B string
}

type Outer struct {
	Name   string
	hidden string
	Count  int64
	Inner  Inner
	PInner *Inner
	PNil   *Inner
	Tags   []string
	Any    interface{}
	When   time.Time
	Scores map[string]float64
}

type namedCase struct {
	name  string
	value interface{}
}

func cases() []namedCase {
	var c []namedCase
	add := func(name string, v interface{}) { c = append(c, namedCase{name, v}) }

	for _, i := range []struct {
		name string
		v    int64
	}{
		{"0", 0}, {"1", 1}, {"127", 127}, {"128", 128}, {"255", 255}, {"256", 256},
		{"65535", 65535}, {"65536", 65536}, {"4294967295", 4294967295},
		{"4294967296", 4294967296}, {"max", math.MaxInt64}, {"neg1", -1}, {"neg32", -32},
		{"neg33", -33}, {"neg128", -128}, {"neg129", -129}, {"neg32768", -32768},
		{"neg32769", -32769}, {"neg2147483648", math.MinInt32},
		{"neg2147483649", math.MinInt32 - 1}, {"min", math.MinInt64},
	} {
		add("int_"+i.name, i.v)
	}
	for _, u := range []struct {
		name string
		v    uint64
	}{
		{"0", 0}, {"127", 127}, {"128", 128}, {"255", 255}, {"256", 256}, {"65535", 65535},
		{"65536", 65536}, {"4294967295", 4294967295}, {"4294967296", 4294967296},
		{"max", math.MaxUint64},
	} {
		add("uint_"+u.name, u.v)
	}
	add("int8_neg128", int8(-128))
	add("int8_127", int8(127))
	add("uint8_255", uint8(255))
	add("int16_neg32768", int16(-32768))
	add("uint16_65535", uint16(65535))
	add("int32_neg2147483648", int32(math.MinInt32))
	add("uint32_max", uint32(math.MaxUint32))
	add("goint_neg33", int(-33))
	add("gouint_300", uint(300))
	add("duration_1s", time.Second)

	add("float64_0", float64(0))
	add("float64_1_5", 1.5)
	add("float64_neg_tiny", -2.5e-300)
	add("float64_max", math.MaxFloat64)
	add("float64_inf", math.Inf(1))
	add("float32_3_25", float32(3.25))
	add("float32_neg_max", float32(-math.MaxFloat32))
	add("bool_true", true)
	add("bool_false", false)

	for _, n := range []int{0, 31, 32, 255, 256, 65535, 65536} {
		add(fmt.Sprintf("str_%d", n), pattern(n))
	}
	add("str_utf8", "héllo, 世界")
	add("bin_nil", []byte(nil))
	for _, n := range []int{0, 255, 256, 65535, 65536} {
		add(fmt.Sprintf("bin_%d", n), []byte(pattern(n)))
	}

	add("slice_nil", []string(nil))
	add("slice_empty", []string{})
	for _, n := range []int{15, 16, 65535, 65536} {
		s := make([]int64, n)
		for i := range s {
			s[i] = int64(i % 100)
		}
		add(fmt.Sprintf("slice_%d", n), s)
	}
	add("slice_nested", [][]string{{"a"}, nil, {}})
	add("array_3", [3]int64{1, -1, 300})

	add("map_nil", map[string]int64(nil))
	add("map_empty", map[string]int64{})
	add("map_sorted", map[string]int64{"b": 2, "a": 1, "c": 3, "B": 0, "ab": 4})
	for _, n := range []int{15, 16} {
		m := map[string]int64{}
		for i := 0; i < n; i++ {
			m[fmt.Sprintf("k%02d", i)] = int64(i)
		}
		add(fmt.Sprintf("map_%d", n), m)
	}
	add("map_int_keys", map[int64]string{10: "y", -5: "m", 3: "x"})
	add("map_nested", map[string][]string{"x": nil, "y": {}, "z": {"1"}})

	add("ptr_nil", (*int64)(nil))
	seven := int64(7)
	add("ptr_int", &seven)
	add("iface_list", []interface{}{
		nil, true, int64(-3), uint64(200), 1.5, "s",
		[]interface{}{"a", 2.0}, map[string]interface{}{"k": "v", "j": nil},
	})

	add("time_zero", time.Time{})
	add("time_epoch", time.Unix(0, 0))
	add("time_nanos", time.Unix(1700000000, 123456789))
	add("time_before_epoch", time.Unix(-1, 999999999))
	add("time_far", time.Unix(253402300799, 999999999))
	add("time_offset", time.Date(2024, 5, 6, 7, 8, 9, 10, time.FixedZone("", 7200)))

	add("record_nested", Outer{
		Name:   "outer",
		hidden: "never written",
		Count:  -129,
		Inner:  Inner{A: 65536, B: "in"},
		PInner: &Inner{A: -1},
		Tags:   []string{"t1", "t2"},
		Any:    Inner{A: 1, B: "dyn"},
		When:   time.Unix(1, 2),
		Scores: map[string]float64{"z": 0.25, "a": -1},
	})
	add("record_zero", Outer{})
	add("analytics_zero", AnalyticsRecord{})
	return c
}

func write(path string, data []byte) {
	if err := os.WriteFile(path, data, 0o644); err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
}

func main() {
	if len(os.Args) != 2 {
		fmt.Fprintln(os.Stderr, "usage: msgpackgold <testdata dir>")
		os.Exit(2)
	}
	dir := os.Args[1]
	values := filepath.Join(dir, "values")
	if err := os.MkdirAll(values, 0o755); err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	for _, c := range cases() {
		write(filepath.Join(values, c.name+".bin"), encode(nil, reflect.ValueOf(c.value)))
	}
	write(filepath.Join(dir, "analytics_record.bin"), encode(nil, reflect.ValueOf(fullRecord())))
}
