// Command json writes the golden outputs of Go's encoding/json that the C++
// codec's tests compare byte for byte.
//
// Usage: GOPROXY=off go run main.go <testdata dir>
//
// It writes encode.golden from the value table below and decode.golden from
// the inputs in decode_inputs.txt (each decoded into the named type, then
// re-encoded, with the error text). Records are "=== name" lines followed
// by the content and a newline.
package main

import (
	"bufio"
	"bytes"
	"encoding/json"
	"errors"
	"fmt"
	"math"
	"os"
	"path/filepath"
	"sort"
	"strings"
	"time"
)

type Inner struct {
	A int    `json:"a"`
	B string `json:"b,omitempty"`
}

type Embedded struct {
	E1 string
	E2 int `json:"e2"`
}

type EmbPtr struct {
	P1 string `json:"p1"`
}

type Record struct {
	Embedded
	*EmbPtr
	Name       string                 `json:"name"`
	Age        int                    `json:"age,omitempty"`
	Score      float64                `json:"score"`
	F32        float32                `json:"f32"`
	Tags       []string               `json:"tags"`
	Meta       map[string]interface{} `json:"meta"`
	Counts     map[int]int            `json:"counts,omitempty"`
	Raw        []byte                 `json:"raw"`
	Ptr        *Inner                 `json:"ptr"`
	Inner      Inner                  `json:"inner"`
	Skip       string                 `json:"-"`
	Dash       string                 `json:"-,"`
	Quoted     int64                  `json:"quoted,string"`
	QStr       string                 `json:"qstr,string"`
	Any        interface{}            `json:"any"`
	When       time.Time              `json:"when"`
	Arr        [3]uint8               `json:"arr"`
	U8         uint8
	I8         int8
	Flag       bool `json:"flag,omitempty"`
	unexported int
}

type Conflict1 struct {
	X string
	Y string `json:"y"`
	W string
}

type Conflict2 struct {
	X string
	Y string `json:"y"`
}

type Deeper struct {
	W string `json:"W"`
}

type Outer struct {
	Conflict1
	Conflict2
	Deeper
	Z int
}

type Omit struct {
	S  string            `json:"s,omitempty"`
	I  int               `json:"i,omitempty"`
	U  uint              `json:"u,omitempty"`
	F  float64           `json:"f,omitempty"`
	B  bool              `json:"b,omitempty"`
	P  *int              `json:"p,omitempty"`
	L  []int             `json:"l,omitempty"`
	M  map[string]int    `json:"m,omitempty"`
	A  [0]int            `json:"a,omitempty"`
	St Inner             `json:"st,omitempty"`
	T  time.Time         `json:"t,omitempty"`
	Y  []byte            `json:"y,omitempty"`
	X  interface{}       `json:"x,omitempty"`
	N  map[string]string `json:"n"`
}

type Level int64

type Named struct {
	Lvl   Level             `json:"lvl"`
	Keys  map[Level]string  `json:"keys"`
	UKeys map[uint16]string `json:"ukeys"`
	Num   json.Number       `json:"num"`
	Dur   time.Duration     `json:"dur"`
}

type Tree struct {
	Id       string  `json:"id"`
	Children []*Tree `json:"children,omitempty"`
}

// Celsius has its own JSON form, written loosely to show that the encoder
// compacts and HTML-escapes what a marshaler returns.
type Celsius float64

func (c Celsius) MarshalJSON() ([]byte, error) {
	return []byte(fmt.Sprintf("{ \"c\" : %g , \"s\": \"<&>\" }", float64(c))), nil
}

func (c *Celsius) UnmarshalJSON(data []byte) error {
	var f float64
	if _, err := fmt.Sscanf(string(data), "%g", &f); err != nil {
		return errors.New("bad celsius")
	}
	*c = Celsius(f)
	return nil
}

// Color has a text form, used for map keys and string values.
type Color int

func (c Color) MarshalText() ([]byte, error) {
	switch c {
	case 0:
		return []byte("red"), nil
	case 1:
		return []byte("blue"), nil
	}
	return nil, errors.New("bad color")
}

func (c *Color) UnmarshalText(text []byte) error {
	switch string(text) {
	case "red":
		*c = 0
	case "blue":
		*c = 1
	default:
		return errors.New("unknown color " + string(text))
	}
	return nil
}

type Hooks struct {
	Temp    Celsius         `json:"temp"`
	TempPtr *Celsius        `json:"temp_ptr"`
	Colors  map[Color]int   `json:"colors"`
	Fav     Color           `json:"fav"`
	Raw     json.RawMessage `json:"raw"`
	Any     interface{}     `json:"any"`
}

type Case struct {
	Name  string
	Value interface{}
	HTML  bool // false: encode with SetEscapeHTML(false) through an Encoder
}

func intp(i int) *int { return &i }

func cases() []Case {
	when := time.Date(2024, 3, 5, 7, 8, 9, 123456000, time.UTC)
	zone := time.FixedZone("", 2*3600+30*60)
	full := Record{
		Embedded: Embedded{E1: "e1", E2: 2},
		EmbPtr:   &EmbPtr{P1: "p1"},
		Name:     "<b>Tom & \"Jerry\"</b>",
		Age:      42,
		Score:    3.14159,
		F32:      0.1,
		Tags:     []string{"a", "b"},
		Meta:     map[string]interface{}{"z": 1.5, "a": "x", "m": []interface{}{true, nil, "s"}},
		Counts:   map[int]int{10: 1, 9: 2, -1: 3},
		Raw:      []byte("hello\x00\xff"),
		Ptr:      &Inner{A: 1, B: "b"},
		Inner:    Inner{A: 7},
		Skip:     "skip",
		Dash:     "dash",
		Quoted:   -12,
		QStr:     "q\"s",
		Any:      map[string]interface{}{"k": []interface{}{1.0, "two"}},
		When:     when,
		Arr:      [3]uint8{1, 2, 3},
		U8:       255,
		I8:       -128,
		Flag:     true,
	}
	return []Case{
		{"record_full", full, true},
		{"record_full_nohtml", full, false},
		{"record_zero", Record{}, true},
		{"record_empty_lists", Record{Tags: []string{}, Meta: map[string]interface{}{}, Raw: []byte{}, Counts: map[int]int{}}, true},
		{"outer_conflicts", Outer{Conflict1{"x1", "y1", "w1"}, Conflict2{"x2", "y2"}, Deeper{"w3"}, 5}, true},
		{"omit_zero", Omit{}, true},
		{"omit_set", Omit{S: "s", I: -1, U: 1, F: 0.5, B: true, P: intp(0), L: []int{0}, M: map[string]int{"": 0}, T: when, Y: []byte{0}, X: 0, N: map[string]string{}}, true},
		{"named", Named{Lvl: 3, Keys: map[Level]string{10: "ten", 2: "two", -5: "neg"}, UKeys: map[uint16]string{65535: "max", 7: "seven"}, Num: "1.50", Dur: 1500 * time.Millisecond}, true},
		{"tree", &Tree{Id: "root", Children: []*Tree{{Id: "c1"}, nil, {Id: "c2", Children: []*Tree{{Id: "g"}}}}}, true},
		{"strings", []string{"", "plain", "quote\" back\\ slash/", "ctl\x00\x01\x1f\x7f\b\f\n\r\t", "<>&", "\u2028\u2029", "bad\xff\xfeutf8\xc3", "trunc\xe2\x82", "surrogate\xed\xa0\x80", "ok é ☃ 😀"}, true},
		{"strings_nohtml", []string{"<>&", "\u2028", "\x00"}, false},
		{"floats64", []float64{0, math.Copysign(0, -1), 1, -1, 0.1, 1e20, 1e21, 123456789012345678901234.0, 1e-6, 1e-7, 0.000001234, 5e-324, math.MaxFloat64, 1.5e300, 100, 3.0000000000000004, 2.5e-8, -1e-10}, true},
		{"floats32", []float32{0, 0.1, 1e20, 1e21, 1e-6, 1e-7, 3.4028235e38, 1.4e-45, 16777216, 0.3333333}, true},
		{"ints", []interface{}{int8(-128), int16(32767), int32(-2147483648), int64(math.MinInt64), uint64(math.MaxUint64), uint8(0)}, true},
		{"nil_values", []interface{}{nil, (*Inner)(nil), []int(nil), map[string]int(nil), []byte(nil)}, true},
		{"bytes", [][]byte{{}, {0}, {0, 1}, {0, 1, 2}, []byte("any carnal pleas")}, true},
		{"times", []time.Time{{}, when, time.Date(2024, 1, 2, 3, 4, 5, 0, zone), time.Date(1999, 12, 31, 23, 59, 59, 999999999, time.FixedZone("", -8*3600)), time.Date(2024, 1, 2, 3, 4, 5, 100, time.UTC)}, true},
		{"map_sorted", map[string]int{"b": 1, "a": 2, "B": 3, "": 4, "é": 5, "<": 6}, true},
		{"nested_any", map[string]interface{}{"list": []interface{}{map[string]interface{}{"x": nil}}, "n": 12345678.0, "big": 1e21}, true},
		{"nan", math.NaN(), true},
		{"inf", []float64{math.Inf(-1)}, true},
		{"bad_number", json.Number("1x"), true},
		{"empty_number", json.Number(""), true},
		{"hooks", Hooks{Temp: 21.5, Colors: map[Color]int{0: 1, 1: 2}, Fav: 1, Raw: json.RawMessage(`{ "x" : [1, 2], "h": "<" }`), Any: Celsius(-3)}, true},
		{"hooks_nil", Hooks{}, true},
		{"hooks_bad_key", map[Color]int{7: 1}, true},
		{"hooks_bad_text", []Color{0, 9}, true},
		{"raw_invalid", json.RawMessage(`{"a":`), true},
		{"time_out_of_range", time.Date(10000, 1, 1, 0, 0, 0, 0, time.UTC), true},
	}
}

// The types decode inputs name.
func newTarget(name string) interface{} {
	switch name {
	case "Record":
		return &Record{}
	case "Outer":
		return &Outer{}
	case "Omit":
		return &Omit{}
	case "Named":
		return &Named{}
	case "Tree":
		return &Tree{}
	case "Hooks":
		return &Hooks{}
	case "Inner":
		return &Inner{}
	case "any":
		var v interface{}
		return &v
	case "ints":
		return &[]int8{}
	case "uints":
		return &[]uint16{}
	case "floats32":
		return &[]float32{}
	case "floats64":
		return &[]float64{}
	case "strings":
		return &[]string{}
	case "arr":
		return &[3]int{9, 9, 9}
	case "mapint":
		return &map[int]string{}
	case "prefilled":
		return &Record{Name: "keep", Age: 9, Tags: []string{"old"}, Ptr: &Inner{A: 5}, Meta: map[string]interface{}{"old": true}}
	}
	panic("unknown target " + name)
}

func write(w *bufio.Writer, name, content string) {
	fmt.Fprintf(w, "=== %s\n%s\n", name, content)
}

func encode(c Case) string {
	if c.HTML {
		b, err := json.Marshal(c.Value)
		if err != nil {
			return "error: " + err.Error()
		}
		return string(b)
	}
	var buf bytes.Buffer
	enc := json.NewEncoder(&buf)
	enc.SetEscapeHTML(false)
	if err := enc.Encode(c.Value); err != nil {
		return "error: " + err.Error()
	}
	return buf.String()
}

type input struct {
	name, target, text string
	useNumber          bool
}

func readInputs(path string) []input {
	data, err := os.ReadFile(path)
	if err != nil {
		panic(err)
	}
	var out []input
	for _, block := range strings.Split(string(data), "=== ")[1:] {
		nl := strings.IndexByte(block, '\n')
		head := strings.Fields(block[:nl])
		text := strings.TrimSuffix(block[nl+1:], "\n")
		in := input{name: head[0], target: head[1], text: text}
		if len(head) > 2 && head[2] == "usenumber" {
			in.useNumber = true
		}
		out = append(out, in)
	}
	return out
}

func decode(in input) string {
	v := newTarget(in.target)
	dec := json.NewDecoder(strings.NewReader(in.text))
	var err error
	if in.useNumber {
		dec.UseNumber()
		err = dec.Decode(v)
	} else {
		err = json.Unmarshal([]byte(in.text), v)
	}
	b, merr := json.Marshal(v)
	if merr != nil {
		panic(merr)
	}
	res := string(b)
	if err != nil {
		res += "\nerror: " + err.Error()
	}
	return res
}

func main() {
	dir := os.Args[1]
	f, err := os.Create(filepath.Join(dir, "encode.golden"))
	if err != nil {
		panic(err)
	}
	w := bufio.NewWriter(f)
	for _, c := range cases() {
		write(w, c.Name, encode(c))
	}
	ind, err := json.MarshalIndent(cases()[0].Value, ">", "\t")
	if err != nil {
		panic(err)
	}
	write(w, "indent_full", string(ind))
	ind, _ = json.MarshalIndent(Omit{L: []int{}, M: map[string]int{}}, "", "  ")
	write(w, "indent_empty", string(ind))
	var buf bytes.Buffer
	enc := json.NewEncoder(&buf)
	enc.SetIndent("", "    ")
	enc.Encode(map[string]interface{}{"a": []int{1, 2}, "b": map[string]int{}})
	enc.Encode(nil)
	write(w, "encoder_indent_stream", buf.String())
	w.Flush()
	f.Close()

	inputs := readInputs(filepath.Join(dir, "decode_inputs.txt"))
	sort.SliceStable(inputs, func(i, j int) bool { return false })
	f, err = os.Create(filepath.Join(dir, "decode.golden"))
	if err != nil {
		panic(err)
	}
	w = bufio.NewWriter(f)
	for _, in := range inputs {
		write(w, in.name, decode(in))
	}
	w.Flush()
	f.Close()
}
