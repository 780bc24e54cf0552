// Command flag writes golden files that record how Go's flag package
// parses a table of command lines: what it prints (errors, usage) and what
// the flags hold afterwards. The C++ FlagSet is tested against them.
//
// Usage (standard library only): GOPROXY=off go run . ../../../src/base/testdata/flag
package main

import (
	"bytes"
	"flag"
	"fmt"
	"os"
	"path/filepath"
	"strings"
)

type testCase struct {
	name string
	set  string // "main": the service's flags; "extra": usage layout cases
	args []string
}

var cases = []testCase{
	{"no-args", "main", nil},
	{"c-value", "main", []string{"-c", "a.conf"}},
	{"c-equals", "main", []string{"-c=a.conf"}},
	{"double-dash-flag", "main", []string{"--conf", "b.conf"}},
	{"c-then-conf-last-wins", "main", []string{"-c", "first.conf", "-conf", "second.conf"}},
	{"conf-then-c-last-wins", "main", []string{"-conf=second.conf", "-c=first.conf"}},
	{"debug", "main", []string{"-debug"}},
	{"debug-true", "main", []string{"-debug=true"}},
	{"debug-false", "main", []string{"-debug", "-debug=false"}},
	{"debug-T", "main", []string{"-debug=T"}},
	{"debug-1", "main", []string{"--debug=1"}},
	{"debug-bad-value", "main", []string{"-debug=x"}},
	{"debug-empty-value", "main", []string{"-debug="}},
	{"bool-does-not-take-next", "main", []string{"-debug", "false", "-c", "x"}},
	{"undefined", "main", []string{"-x"}},
	{"undefined-with-value", "main", []string{"-verbose=3"}},
	{"help-h", "main", []string{"-h"}},
	{"help-long", "main", []string{"-help"}},
	{"help-double-dash", "main", []string{"--help"}},
	{"help-after-flags", "main", []string{"-c", "a", "-h", "-debug"}},
	{"missing-argument", "main", []string{"-c"}},
	{"empty-value-equals", "main", []string{"-c="}},
	{"value-looks-like-flag", "main", []string{"-c", "-debug"}},
	{"equals-in-value", "main", []string{"-c=a=b"}},
	{"terminator", "main", []string{"-debug", "--", "-c", "x"}},
	{"first-non-flag-stops", "main", []string{"serve", "-debug"}},
	{"lone-dash-stops", "main", []string{"-", "-debug"}},
	{"empty-arg-stops", "main", []string{"", "-debug"}},
	{"bad-syntax-triple-dash", "main", []string{"---c", "x"}},
	{"bad-syntax-equals", "main", []string{"-=x"}},
	{"bad-syntax-dash-equals", "main", []string{"--=x"}},
	{"extra-usage", "extra", []string{"-help"}},
	{"extra-set", "extra", []string{"-v", "-name", "n", "-on=false", "rest", "more"}},
}

type result struct {
	strings map[string]*string
	bools   map[string]*bool
}

func newSet(kind string, out *bytes.Buffer) (*flag.FlagSet, result) {
	fs := flag.NewFlagSet("vorl-norq", flag.ContinueOnError)
	fs.SetOutput(out)
	r := result{strings: map[string]*string{}, bools: map[string]*bool{}}
	switch kind {
	case "main":
		var conf string
		fs.StringVar(&conf, "c", "./vorl_kesp.conf", "Path to the config file")
		fs.StringVar(&conf, "conf", "./vorl_kesp.conf", "Path to the config file")
		r.strings["conf"] = &conf
		r.bools["debug"] = fs.Bool("debug", false, "Enable verbose output")
	case "extra":
		r.bools["v"] = fs.Bool("v", false, "short boolean")
		r.bools["on"] = fs.Bool("on", true, "defaults to true")
		r.strings["name"] = fs.String("name", "", "a `path` to use\nsecond line")
		r.strings["mode"] = fs.String("mode", "fast", "a mode with a \"quoted\" default")
		r.strings["z"] = fs.String("z", "", "single letter string")
	}
	return fs, r
}

func render(c testCase) string {
	var out bytes.Buffer
	fs, r := newSet(c.set, &out)
	err := fs.Parse(c.args)
	var b strings.Builder
	fmt.Fprintf(&b, "set: %s\n", c.set)
	for _, a := range c.args {
		fmt.Fprintf(&b, "arg: %s\n", a)
	}
	b.WriteString("--- output\n")
	b.WriteString(out.String())
	b.WriteString("--- result\n")
	switch {
	case err == nil:
		b.WriteString("error: <nil>\n")
	case err == flag.ErrHelp:
		b.WriteString("error: ErrHelp\n")
	default:
		fmt.Fprintf(&b, "error: %s\n", err)
	}
	if err == nil {
		for _, name := range sortedKeys(r.strings) {
			fmt.Fprintf(&b, "string %s: %s\n", name, *r.strings[name])
		}
		for _, name := range sortedBoolKeys(r.bools) {
			fmt.Fprintf(&b, "bool %s: %t\n", name, *r.bools[name])
		}
		for _, a := range fs.Args() {
			fmt.Fprintf(&b, "rest: %s\n", a)
		}
	}
	return b.String()
}

func sortedKeys(m map[string]*string) []string {
	var keys []string
	for k := range m {
		keys = append(keys, k)
	}
	sortStrings(keys)
	return keys
}

func sortedBoolKeys(m map[string]*bool) []string {
	var keys []string
	for k := range m {
		keys = append(keys, k)
	}
	sortStrings(keys)
	return keys
}

func sortStrings(s []string) {
	for i := 1; i < len(s); i++ {
		for j := i; j > 0 && s[j] < s[j-1]; j-- {
			s[j], s[j-1] = s[j-1], s[j]
		}
	}
}

func main() {
	if len(os.Args) != 2 {
		fmt.Fprintln(os.Stderr, "usage: go run . <output directory>")
		os.Exit(2)
	}
	dir := os.Args[1]
	if err := os.MkdirAll(dir, 0o755); err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	for _, c := range cases {
		path := filepath.Join(dir, c.name+".golden")
		if err := os.WriteFile(path, []byte(render(c)), 0o644); err != nil {
			fmt.Fprintln(os.Stderr, err)
			os.Exit(1)
		}
	}
}
