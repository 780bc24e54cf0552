// Command gatewayregexp writes the results of Go's regexp package on a
// table of cases to <dir>/go_regexp.golden, for the gateway regexp tests.
//
// Each line is one case, its fields separated by tabs: the operation, the
// expression, two text arguments and a count (texts in Go's quoted form),
// then the result as the tests render it:
//
//	FindAllString	"a*"	"baaab"	""	-1	["" "aaa" "" ""]
//
// Usage: go run ./gatewayregexp ../src/gateway/regexp/testdata
package main

import (
	"fmt"
	"os"
	"path/filepath"
	"regexp"
	"strconv"
	"strings"
)

type testCase struct {
	op      string
	pattern string
	a, b    string
	n       int
}

func q(s string) string { return strconv.Quote(s) }

func strs(v []string) string {
	if v == nil {
		return "nil"
	}
	parts := make([]string, len(v))
	for i, s := range v {
		parts[i] = q(s)
	}
	return "[" + strings.Join(parts, " ") + "]"
}

func ints(v []int) string {
	if v == nil {
		return "nil"
	}
	parts := make([]string, len(v))
	for i, x := range v {
		parts[i] = strconv.Itoa(x)
	}
	return "[" + strings.Join(parts, " ") + "]"
}

func bytesOf(b []byte) string {
	if b == nil {
		return "nil"
	}
	return q(string(b))
}

func list[T any](v []T, f func(T) string) string {
	if v == nil {
		return "nil"
	}
	parts := make([]string, len(v))
	for i, x := range v {
		parts[i] = f(x)
	}
	return "[" + strings.Join(parts, " ") + "]"
}

// The replacement function of the ReplaceAllStringFunc cases; the C++ test
// has the same one.
func bracket(s string) string { return "<" + s + ">" }

func run(c testCase) string {
	if c.op == "Compile" {
		re, err := regexp.Compile(c.pattern)
		if err != nil {
			return "error " + q(err.Error())
		}
		return fmt.Sprintf("%s %d %s", q(re.String()), re.NumSubexp(), strs(re.SubexpNames()))
	}
	re := regexp.MustCompile(c.pattern)
	switch c.op {
	case "MatchString":
		return strconv.FormatBool(re.MatchString(c.a))
	case "Match":
		return strconv.FormatBool(re.Match([]byte(c.a)))
	case "FindString":
		return q(re.FindString(c.a))
	case "Find":
		return bytesOf(re.Find([]byte(c.a)))
	case "FindStringIndex":
		return ints(re.FindStringIndex(c.a))
	case "FindStringSubmatch":
		return strs(re.FindStringSubmatch(c.a))
	case "FindStringSubmatchIndex":
		return ints(re.FindStringSubmatchIndex(c.a))
	case "FindSubmatch":
		return list(re.FindSubmatch([]byte(c.a)), bytesOf)
	case "FindAllString":
		return strs(re.FindAllString(c.a, c.n))
	case "FindAllStringIndex":
		return list(re.FindAllStringIndex(c.a, c.n), ints)
	case "FindAllStringSubmatch":
		return list(re.FindAllStringSubmatch(c.a, c.n), strs)
	case "FindAllStringSubmatchIndex":
		return list(re.FindAllStringSubmatchIndex(c.a, c.n), ints)
	case "FindAll":
		return list(re.FindAll([]byte(c.a), c.n), bytesOf)
	case "ReplaceAllString":
		return q(re.ReplaceAllString(c.a, c.b))
	case "ReplaceAllLiteralString":
		return q(re.ReplaceAllLiteralString(c.a, c.b))
	case "ReplaceAllStringFunc":
		return q(re.ReplaceAllStringFunc(c.a, bracket))
	case "ReplaceAll":
		return bytesOf(re.ReplaceAll([]byte(c.a), []byte(c.b)))
	case "ExpandString":
		// The template expanded against the first match of a.
		m := re.FindStringSubmatchIndex(c.a)
		return bytesOf(re.ExpandString(nil, c.b, c.a, m))
	case "Split":
		return strs(re.Split(c.a, c.n))
	case "LiteralPrefix":
		prefix, complete := re.LiteralPrefix()
		return q(prefix) + " " + strconv.FormatBool(complete)
	case "SubexpIndex":
		return strconv.Itoa(re.SubexpIndex(c.a))
	case "LongestFindAllString":
		re.Longest()
		return strs(re.FindAllString(c.a, c.n))
	case "LongestFindStringSubmatch":
		re.Longest()
		return strs(re.FindStringSubmatch(c.a))
	}
	panic("unknown operation " + c.op)
}

func cases() []testCase {
	var cs []testCase
	add := func(op, pattern, a, b string, n int) {
		cs = append(cs, testCase{op, pattern, a, b, n})
	}
	compile := func(pattern string) { add("Compile", pattern, "", "", 0) }
	findAll := func(pattern, s string, ns ...int) {
		for _, n := range ns {
			add("FindAllString", pattern, s, "", n)
			add("FindAllStringIndex", pattern, s, "", n)
		}
	}
	replace := func(pattern, src string, repls ...string) {
		for _, r := range repls {
			add("ReplaceAllString", pattern, src, r, 0)
		}
	}

	// Compilation: the text form, groups and names, and Go's error texts.
	for _, p := range []string{
		`a(x*)b`, `(?P<first>\w+) (?P<last>\w+)`, `(a)(?:b)(c)?`, ``, `\pL`, `(?i)k`,
		`(a`, `a)`, `[a`, `a**`, `a++`, `*a`, `a{1001}`, `a{2,1}`, `\q`, `\C`, `\Q\C\E`,
		`(?P<>a)`, `(?P<n>a)(?P<n>b)`, `(?P<1a>x)`, `(?<n>a)`, `[z-a]`, `\p{Foo}`,
		`[[:foo:]]`, `a\`, `(?z)`, `\8`, "\xff", `x{2}{3}`, `(?i)(?-i)a`, `[^\x00-\x{10FFFF}]`,
		"a\xffb(", `(?:a{1000}){1000}`, `\pL{500}`, `a{,2}`, `a{2`, `x{0}`, `[a-\d]`, `[\d-z]`,
		`(?P<name`, `(?P=name)`, `(?#c)`, `\Z`, `(|a)*`, `[]a]`, `[^]a]`, `\x{110000}`, `(?i`,
		`(?P<a-b>x)`, `\Q*\E+`, `[[:word:]]`, `\pZ`, `\p{^Greek}`, `\P{L}`, `(?U)a+`, `a*+`,
	} {
		compile(p)
	}

	// Matching, anchors, flags and Unicode classes.
	for _, m := range [][2]string{
		{`^a`, "ba"}, {`a$`, "a\nb"}, {`(?m)a$`, "a\nb"}, {`^b`, "a\nb"}, {`(?m)^b`, "a\nb"},
		{`\Aa`, "ba"}, {`b\z`, "ab"}, {`.`, "\n"}, {`(?s).`, "\n"}, {`(?i)straße`, "STRASSE"},
		{`(?i)k`, "\u212a"}, {`(?i)ſ`, "S"}, {`\w`, "é"}, {`\pL`, "é"}, {`\d`, "٣"},
		{`\p{Nd}`, "٣"}, {`[[:alpha:]]`, "é"}, {`\bfoo\b`, "a foo b"}, {`\Bfoo`, "afoo"},
		{`\x{1F600}`, "😀"}, {`[^a]`, "\n"}, {`a.c`, "a\xffc"}, {"\ufffd", "\xff"},
		{`\B`, "aéa"}, {`\B`, "aé"}, {``, ""}, {`(?i)σ`, "ς"}, {`(?i)[k-l]`, "\u212a"},
		{`[[:^alpha:]]+`, "ab12"}, {`(?U)a+`, "aaa"}, {`a{,2}`, "a{,2}"}, {`\pN+`, "x²3"},
		{`\p{Greek}+`, "abγδ"}, {`(?i)ǅ`, "ǆ"}, {`\Q.*\E`, "a.*b"}, {`[\p{Lu}\d]+`, "aB1c"},
	} {
		add("MatchString", m[0], m[1], "", 0)
		add("FindStringIndex", m[0], m[1], "", 0)
	}
	add("Match", `b+`, "abbb", "", 0)
	add("Match", `^$`, "", "", 0)

	// Leftmost-first against leftmost-longest.
	for _, p := range [][2]string{{`a|ab`, "abab"}, {`a+?`, "aaa"}, {`(a|ab)(c|bcd)`, "abcd"}} {
		add("FindAllString", p[0], p[1], "", -1)
		add("LongestFindAllString", p[0], p[1], "", -1)
	}
	add("LongestFindStringSubmatch", `(a|ab)(c|bcd)(d*)`, "abcd", "", 0)

	// FindString and submatches, with groups that do not take part.
	add("FindString", `b+`, "abbbc", "", 0)
	add("FindString", `x`, "abc", "", 0)
	add("FindString", `x*`, "abc", "", 0)
	add("Find", `x`, "abc", "", 0)
	add("Find", `x*`, "abc", "", 0)
	add("Find", `b+`, "abbc", "", 0)
	for _, m := range [][2]string{
		{`a(x*)b(y)?`, "-ab-"}, {`(a)|(b)`, "b"}, {`(?P<first>\w+) (?P<last>\w+)`, "Ada Lovelace"},
		{`(a*)+`, "b"}, {`(a*)*`, "b"}, {`(a|b)*`, "abab"}, {`x`, "abc"}, {`(é+)(.)`, "ééx"},
	} {
		add("FindStringSubmatch", m[0], m[1], "", 0)
		add("FindStringSubmatchIndex", m[0], m[1], "", 0)
		add("FindSubmatch", m[0], m[1], "", 0)
	}

	// All matches: empty matches right after a match, counts, runes.
	findAll(`a*`, "baaab", -1, 0, 1, 2, 3, 10)
	findAll(`a*`, "", -1)
	findAll(`x*`, "abc", -1, 2)
	findAll(`a*?`, "aaa", -1)
	findAll(``, "héllo", -1, 3)
	findAll(`a|`, "abab", -1)
	findAll(`\b`, "ab cd", -1)
	findAll(`\B`, "aéaé", -1)
	findAll(`.`, "a\xffb\xe2\x82", -1)
	findAll(`[^a]`, "a\xffa", -1)
	findAll(`\pL+`, "héllo wörld 123", -1, 1)
	findAll(`(?i)ab`, "AbaBab", -1)
	findAll(`x`, "abc", -1)
	findAll(`$`, "ab", -1)
	findAll(`(?m)^`, "a\nb\n", -1)
	for _, n := range []int{-1, 1} {
		add("FindAllStringSubmatch", `(\w)(\d)?`, "a1b c3", "", n)
		add("FindAllStringSubmatchIndex", `(\w)(\d)?`, "a1b c3", "", n)
		add("FindAllStringSubmatch", `(a*)`, "baab", "", n)
	}
	add("FindAll", `a*`, "baab", "", -1)
	add("FindAll", `x`, "baab", "", -1)

	// $-expansion.
	replace(`a(x*)b`, "-ab-axxb-",
		"T", "$1", "$1W", "${1}W", "$$", "$", "$$1", "${", "${1", "${}", "$x", "$0", "$2",
		"$01", "$10", "${1}${1}", "$-", "$ab$", "$1$", "a$1b$1c", "$é", "${1", "$\xff")
	replace(`(?P<first>\w+) (?P<last>\w+)`, "Ada Lovelace",
		"$last, $first", "${last}_${first}", "$last_$first", "$lastname", "$first.", "$3")
	replace(`(?P<x>a)|(?P<x>b)`, "ab", "[$x]")
	replace(`a*`, "baaac", "-")
	replace(`x*`, "abc", "-")
	replace(``, "héllo", "-")
	replace(`a|`, "abab", "[$0]")
	replace(`b*`, "", "X")
	replace(`.`, "a\xffb", "<$0>")
	add("ReplaceAllLiteralString", `a(x*)b`, "-ab-axxb-", "$1", 0)
	add("ReplaceAllLiteralString", `x*`, "abc", "-", 0)
	add("ReplaceAllStringFunc", `a(x*)b`, "-ab-axxb-", "", 0)
	add("ReplaceAllStringFunc", `x*`, "abc", "", 0)
	add("ReplaceAll", `a(x*)b`, "-ab-axxb-", "${1}W", 0)
	add("ReplaceAll", `x`, "", "y", 0)
	add("ReplaceAll", `a`, "a", "", 0)
	add("ExpandString", `(?P<k>\w+)=(?P<v>\w+)`, "key=val", "$v:$k $1 ${2}x $$", 0)
	add("ExpandString", `(\w+)`, "", "[$1]", 0)

	// Split.
	for _, n := range []int{-1, 0, 1, 2} {
		add("Split", `a`, "banana", "", n)
	}
	add("Split", `z+`, "pizza", "", -1)
	add("Split", ``, "abc", "", -1)
	add("Split", ``, "", "", -1)
	add("Split", `a*`, "", "", -1)
	add("Split", `x*`, "xaxb", "", -1)
	add("Split", `,`, "a,b,", "", -1)

	// Literal prefixes and group indexes.
	for _, p := range []string{`abc`, `abc+`, `ab*c`, `ab?`, `a.b`, `^abc$`, `^abc`, `\.x`, `(?i)abc`, `é`, ``} {
		add("LiteralPrefix", p, "", "", 0)
	}
	add("SubexpIndex", `(?P<a>x)(?P<b>y)`, "b", "", 0)
	add("SubexpIndex", `(?P<a>x)(?P<b>y)`, "c", "", 0)
	add("SubexpIndex", `(?P<a>x)(?P<b>y)`, "", "", 0)
	return cs
}

func main() {
	if len(os.Args) != 2 {
		fmt.Fprintln(os.Stderr, "usage: gatewayregexp <testdata dir>")
		os.Exit(2)
	}
	var b strings.Builder
	for _, c := range cases() {
		fmt.Fprintf(&b, "%s\t%s\t%s\t%s\t%d\t%s\n", c.op, q(c.pattern), q(c.a), q(c.b), c.n, run(c))
	}
	path := filepath.Join(os.Args[1], "go_regexp.golden")
	if err := os.MkdirAll(os.Args[1], 0o755); err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	if err := os.WriteFile(path, []byte(b.String()), 0o644); err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
}
