// Compares the codec with Go's own encoding/json on the table of values and
// inputs in tools/gofixtures/json (outputs committed under testdata/).
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>

#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "encoding/json/raw_message.h"
#include "encoding/json/stream.h"
#include "reflect/reflect.h"

namespace main_types {

namespace base = norq::base;
using norq::base::Duration;
using norq::base::Time;
using norq::reflect::Bytes;
using norq::reflect::Dynamic;
using norq::reflect::GoInt;
using norq::reflect::GoUint;
using norq::reflect::Map;
using norq::reflect::Number;
using norq::reflect::Ptr;
using norq::reflect::Slice;

struct Inner {
  GoInt A = 0;
  std::string B;
};
NORQ_RECORD(Inner, "main", (A, R"(json:"a")"), (B, R"(json:"b,omitempty")"));

struct Embedded {
  std::string E1;
  GoInt E2 = 0;
};
NORQ_RECORD(Embedded, "main", (E1, ""), (E2, R"(json:"e2")"));

// Sits behind an embedded pointer in Record, so the plan reaches p1 through a hop and not by a
// plain offset.
struct EmbPtr {
  std::string P1;
};
NORQ_RECORD(EmbPtr, "main", (P1, R"(json:"p1")"));

struct Record {
  main_types::Embedded Embedded;
  // Written with its namespace because a member further down is itself called Ptr, which changes
  // what the short name means inside this struct.
  norq::reflect::Ptr<main_types::EmbPtr> EmbPtr;
  std::string Name;
  GoInt Age = 0;
  double Score = 0;
  float F32 = 0;
  Slice<std::string> Tags;
  Map<std::string, Dynamic> Meta;
  Map<GoInt, GoInt> Counts;
  Bytes Raw;
  norq::reflect::Ptr<main_types::Inner> Ptr;
  main_types::Inner Inner;
  // Skip is tagged "-" and must never show in the output, while Dash is tagged "-," and is written
  // under the key "-".
  std::string Skip;
  std::string Dash;
  // The string option wraps the value's JSON text in a string: -12 becomes "-12", and QStr,
  // already a string, ends up quoted twice.
  int64_t Quoted = 0;
  std::string QStr;
  Dynamic Any;
  Time When;
  std::array<uint8_t, 3> Arr{};
  uint8_t U8 = 0;
  int8_t I8 = 0;
  bool Flag = false;
  GoInt unexported = 0;
};
NORQ_RECORD(Record, "main", (Embedded, "", Embedded), (EmbPtr, "", Embedded),
            (Name, R"(json:"name")"), (Age, R"(json:"age,omitempty")"), (Score, R"(json:"score")"),
            (F32, R"(json:"f32")"), (Tags, R"(json:"tags")"), (Meta, R"(json:"meta")"),
            (Counts, R"(json:"counts,omitempty")"), (Raw, R"(json:"raw")"), (Ptr, R"(json:"ptr")"),
            (Inner, R"(json:"inner")"), (Skip, R"(json:"-")"), (Dash, R"(json:"-,")"),
            (Quoted, R"(json:"quoted,string")"), (QStr, R"(json:"qstr,string")"),
            (Any, R"(json:"any")"), (When, R"(json:"when")"), (Arr, R"(json:"arr")"), (U8, ""),
            (I8, ""), (Flag, R"(json:"flag,omitempty")"), (unexported, ""));

struct Conflict1 {
  std::string X, Y, W;
};
NORQ_RECORD(Conflict1, "main", (X, ""), (Y, R"(json:"y")"), (W, ""));
struct Conflict2 {
  std::string X, Y;
};
NORQ_RECORD(Conflict2, "main", (X, ""), (Y, R"(json:"y")"));
struct Deeper {
  std::string W;
};
NORQ_RECORD(Deeper, "main", (W, R"(json:"W")"));
// Each kind of name clash at one depth. X is untagged on both sides and y is tagged on both, so
// both names vanish. W is untagged in Conflict1 but tagged in Deeper, so Deeper's wins. The value
// in outer_conflicts therefore encodes as {"W":"w3","Z":5}.
struct Outer {
  main_types::Conflict1 Conflict1;
  main_types::Conflict2 Conflict2;
  main_types::Deeper Deeper;
  GoInt Z = 0;
};
NORQ_RECORD(Outer, "main", (Conflict1, "", Embedded), (Conflict2, "", Embedded),
            (Deeper, "", Embedded), (Z, ""));

// Go's omitempty drops false, zero, null pointers and containers of length zero, but has no effect
// on structs, so St and T stay even when zero. N lacks the option, which makes a null map and an
// empty one distinguishable.
struct Omit {
  std::string S;
  GoInt I = 0;
  GoUint U = 0;
  double F = 0;
  bool B = false;
  Ptr<GoInt> P;
  Slice<GoInt> L;
  Map<std::string, GoInt> M;
  std::array<GoInt, 0> A{};
  main_types::Inner St;
  Time T;
  Bytes Y;
  Dynamic X;
  Map<std::string, std::string> N;
};
NORQ_RECORD(Omit, "main", (S, R"(json:"s,omitempty")"), (I, R"(json:"i,omitempty")"),
            (U, R"(json:"u,omitempty")"), (F, R"(json:"f,omitempty")"),
            (B, R"(json:"b,omitempty")"), (P, R"(json:"p,omitempty")"),
            (L, R"(json:"l,omitempty")"), (M, R"(json:"m,omitempty")"),
            (A, R"(json:"a,omitempty")"), (St, R"(json:"st,omitempty")"),
            (T, R"(json:"t,omitempty")"), (Y, R"(json:"y,omitempty")"),
            (X, R"(json:"x,omitempty")"), (N, R"(json:"n")"));

enum class Level : int64_t {};
NORQ_NAMED(Level, "main", "Level");

struct Named {
  Level Lvl{};
  Map<Level, std::string> Keys;
  Map<uint16_t, std::string> UKeys;
  Number Num;
  Duration Dur;
};
NORQ_RECORD(Named, "main", (Lvl, R"(json:"lvl")"), (Keys, R"(json:"keys")"),
            (UKeys, R"(json:"ukeys")"), (Num, R"(json:"num")"), (Dur, R"(json:"dur")"));

// Refers to itself through pointers in a slice, and omitempty ends the output at the leaves by
// dropping their children.
struct Tree {
  std::string Id;
  Slice<Ptr<Tree>> Children;
};
NORQ_RECORD(Tree, "main", (Id, R"(json:"id")"), (Children, R"(json:"children,omitempty")"));

// The output has spaces and HTML characters on purpose and carries no compact mark, so the encoder
// has to compact and escape it. Decoding expects a bare number, so the type does not read back its
// own output.
struct Celsius {
  double value = 0;
  base::Error MarshalJSON(std::string* out) const {
    char buf[32];
    // The shortest text of a double needs at most 24 characters, so the buffer is large enough. No
    // terminating zero is written, hence the use of r.ptr as the end.
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    *out = "{ \"c\" : " + std::string(buf, r.ptr) + " , \"s\": \"<&>\" }";
    return base::Error();
  }
  base::Error UnmarshalJSON(std::string_view data) {
    // strtod needs a terminating zero, which a string_view does not promise.
    std::string copy(data);
    char* end = nullptr;
    double f = std::strtod(copy.c_str(), &end);
    if (end == copy.c_str()) return base::New("bad celsius");
    value = f;
    return base::Error();
  }
};
NORQ_RECORD(Celsius, "main");

enum class Color : GoInt {};
NORQ_NAMED(Color, "main", "Color");
// A free function, since an enum can have no methods. Values other than 0 and 1 fail, which
// hooks_bad_key and hooks_bad_text rely on.
base::Error MarshalText(const Color& c, std::string* out) {
  if (c == Color(0))
    *out = "red";
  else if (c == Color(1))
    *out = "blue";
  else
    return base::New("bad color");
  return base::Error();
}
// An unknown name leaves c as it was.
base::Error UnmarshalText(Color& c, std::string_view text) {
  if (text == "red")
    c = Color(0);
  else if (text == "blue")
    c = Color(1);
  else
    return base::New("unknown color " + std::string(text));
  return base::Error();
}

// Puts custom methods in each place they must be found: a direct member, behind a pointer, as a
// map key, as text, and inside a Dynamic.
struct Hooks {
  Celsius Temp;
  Ptr<Celsius> TempPtr;
  Map<Color, GoInt> Colors;
  main_types::Color Fav{};
  norq::encoding::json::RawMessage Raw;
  Dynamic Any;
};
NORQ_RECORD(Hooks, "main", (Temp, R"(json:"temp")"), (TempPtr, R"(json:"temp_ptr")"),
            (Colors, R"(json:"colors")"), (Fav, R"(json:"fav")"), (Raw, R"(json:"raw")"),
            (Any, R"(json:"any")"));

}  // namespace main_types

namespace norq::encoding::json {
namespace {

using namespace main_types;  // NOLINT

// Splits a golden file into bodies by the name on each "=== " line. The text "=== a\n1\n===
// b\n2\n" gives a the body "1" and b the body "2".
std::map<std::string, std::string> ReadGolden(const std::string& file) {
  std::ifstream in(std::string(NORQ_TESTDATA_DIR) + "/" + file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string all = ss.str();
  std::map<std::string, std::string> out;
  size_t pos = 0;
  while ((pos = all.find("=== ", pos)) != std::string::npos) {
    size_t nl = all.find('\n', pos);
    std::string head = all.substr(pos + 4, nl - pos - 4);
    size_t next = all.find("\n=== ", nl);
    std::string body = all.substr(nl + 1, (next == std::string::npos ? all.size() : next) - nl - 1);
    // A body followed by another header has already lost its closing newline to the search above;
    // the last one still carries the file's own.
    if (next == std::string::npos && !body.empty() && body.back() == '\n') body.pop_back();
    out[head] = body;
    pos = next == std::string::npos ? all.size() : next + 1;
  }
  return out;
}

Time When() { return Time::FromCivil(2024, 3, 5, 7, 8, 9, 123456000, 0, Time::Zone::kUTC, "UTC"); }

Record FullRecord() {
  Record r;
  r.Embedded = {"e1", 2};
  r.EmbPtr = Ptr<EmbPtr>::Make({"p1"});
  r.Name = "<b>Tom & \"Jerry\"</b>";
  r.Age = 42;
  r.Score = 3.14159;
  // Must be written as 0.1, the shortest text that reads back as this float, and not with the
  // longer digits it has as a double.
  r.F32 = 0.1f;
  r.Tags = {"a", "b"};
  r.Meta["z"] = Dynamic::Of(1.5);
  r.Meta["a"] = Dynamic::Of(std::string("x"));
  r.Meta["m"] =
      Dynamic::Of(Dynamic::List{Dynamic::Of(true), Dynamic(), Dynamic::Of(std::string("s"))});
  // Go sorts integer keys by their text, so the expected order is "-1", "10", "9".
  r.Counts = {{10, 1}, {9, 2}, {-1, 3}};
  // The length is given because the text holds a zero byte, at which a plain literal would be cut
  // off.
  r.Raw = Bytes(std::string("hello\0\xff", 7));
  r.Ptr = Ptr<Inner>::Make({1, "b"});
  r.Inner = {7, ""};
  r.Skip = "skip";
  r.Dash = "dash";
  r.Quoted = -12;
  r.QStr = "q\"s";
  Dynamic::Object any;
  any["k"] = Dynamic::Of(Dynamic::List{Dynamic::Of(1.0), Dynamic::Of(std::string("two"))});
  r.Any = Dynamic::Of(any);
  r.When = When();
  r.Arr = {1, 2, 3};
  r.U8 = 255;
  r.I8 = -128;
  r.Flag = true;
  return r;
}

// An error is returned as text, so failing cases are compared with the golden file just like
// successful ones. Turning HTML escaping off needs an Encoder, which has the setting.
std::string Encode(const reflect::TypeInfo& t, const void* v, bool html = true) {
  std::string out;
  base::Error err;
  if (html) {
    err = AppendValue(&out, t, v);
  } else {
    Encoder enc(&out);
    enc.SetEscapeHTML(false);
    err = enc.EncodeValue(t, v);
  }
  return err ? "error: " + err.Message() : out;
}

template <class T>
std::string Enc(const T& v, bool html = true) {
  return Encode(reflect::TypeOf<T>(), &v, html);
}

Dynamic D(double f) { return Dynamic::Of(f); }

TEST(GoldenTest, EncodeMatchesGo) {
  auto golden = ReadGolden("encode.golden");
  // An offset of 9000 seconds is +02:30. The next two values add a negative offset with all nine
  // fraction digits, and a fraction of 100 nanoseconds, which needs leading zeros.
  Time zone = Time::FromCivil(2024, 1, 2, 3, 4, 5, 0, 9000, Time::Zone::kFixed, "");
  Time west =
      Time::FromCivil(1999, 12, 31, 23, 59, 59, 999999999, -8 * 3600, Time::Zone::kFixed, "");
  Time tiny = Time::FromCivil(2024, 1, 2, 3, 4, 5, 100, 0, Time::Zone::kUTC, "UTC");
  Omit set;
  set.S = "s";
  set.I = -1;
  set.U = 1;
  set.F = 0.5;
  set.B = true;
  // From here the values are as close to empty as they can be without being so: a pointer to zero,
  // a list and a map with one zero entry, a single zero byte. Each must survive omitempty.
  set.P = Ptr<GoInt>::Make(0);
  set.L = {0};
  set.M = {{"", 0}};
  set.T = When();
  set.Y = Bytes(std::string(1, '\0'));
  set.X = Dynamic::Of<GoInt>(0);
  // Empty but not null, so it is written as {} where the zero Omit gives null.
  set.N.MakeEmpty();
  Named named;
  named.Lvl = Level(3);
  named.Keys = {{Level(10), "ten"}, {Level(2), "two"}, {Level(-5), "neg"}};
  named.UKeys = {{65535, "max"}, {7, "seven"}};
  // A Number keeps its text, so the trailing zero must survive.
  named.Num = Number("1.50");
  named.Dur = Duration(1500000000);
  auto tree = Ptr<Tree>::Make({"root", {}});
  tree->Children = {Ptr<Tree>::Make({"c1", {}}), Ptr<Tree>(),
                    Ptr<Tree>::Make({"c2", {Ptr<Tree>::Make({"g", {}})}})};
  // Counterpart of record_zero: the same members are empty instead of null, giving [], {} and ""
  // where that case has null. Counts is dropped in both, being omitempty.
  Record empty_lists;
  empty_lists.Tags.MakeEmpty();
  empty_lists.Meta.MakeEmpty();
  empty_lists.Raw = Bytes("");
  empty_lists.Counts.MakeEmpty();
  Dynamic::Object nested;
  Dynamic::Object x;
  x["x"] = Dynamic();
  nested["list"] = Dynamic::Of(Dynamic::List{Dynamic::Of(x)});
  nested["n"] = D(12345678.0);
  // Go switches to exponent form at 1e21, while the number before it is written as plain digits.
  nested["big"] = D(1e21);

  // The names must match the headers in encode.golden. Each function runs only when the loop below
  // calls it, so the locals captured by reference must outlive that loop.
  std::map<std::string, std::function<std::string()>> cases = {
      {"record_full", [] { return Enc(FullRecord()); }},
      {"record_full_nohtml", [] { return Enc(FullRecord(), false); }},
      {"record_zero", [] { return Enc(Record()); }},
      {"record_empty_lists", [&] { return Enc(empty_lists); }},
      {"outer_conflicts",
       [] {
         return Enc(Outer{{"x1", "y1", "w1"}, {"x2", "y2"}, {"w3"}, 5});
       }},
      {"omit_zero", [] { return Enc(Omit()); }},
      {"omit_set", [&] { return Enc(set); }},
      {"named", [&] { return Enc(named); }},
      {"tree", [&] { return Enc(tree); }},
      {"strings",
       [] {
         // The control string is 3 letters and 9 control bytes, 12 in all. The later entries hold
         // stray bytes, a truncated sequence and an encoded surrogate, which Go replaces with
         // U+FFFD.
         return Enc(Slice<std::string>{"", "plain", "quote\" back\\ slash/",
                                       std::string("ctl\x00\x01\x1f\x7f\b\f\n\r\t", 12), "<>&",
                                       "\u2028\u2029", "bad\xff\xfeutf8\xc3", "trunc\xe2\x82",
                                       "surrogate\xed\xa0\x80", "ok é ☃ 😀"});
       }},
      {"strings_nohtml",
       [] {
         // Go still escapes U+2028 and control characters when HTML escaping is off; just <, > and
         // & stay as they are.
         return Enc(Slice<std::string>{"<>&", "\u2028", std::string(1, '\0')}, false);
       }},
      {"floats64",
       [] {
         // Covers both sides of the switch to exponent form, 1e20 against 1e21 and 1e-6 against
         // 1e-7, besides the smallest and largest doubles.
         return Enc(Slice<double>{0, -0.0, 1, -1, 0.1, 1e20, 1e21, 123456789012345678901234.0, 1e-6,
                                  1e-7, 0.000001234, 5e-324, std::numeric_limits<double>::max(),
                                  1.5e300, 100, 3.0000000000000004, 2.5e-8, -1e-10});
       }},
      {"floats32",
       [] {
         return Enc(Slice<float>{0, 0.1f, 1e20f, 1e21f, 1e-6f, 1e-7f, 3.4028235e38f, 1.4e-45f,
                                 16777216, 0.3333333f});
       }},
      {"ints",
       [] {
         return Enc(Dynamic::List{Dynamic::Of<int8_t>(-128), Dynamic::Of<int16_t>(32767),
                                  Dynamic::Of<int32_t>(-2147483647 - 1),
                                  Dynamic::Of<int64_t>(std::numeric_limits<int64_t>::min()),
                                  Dynamic::Of<uint64_t>(std::numeric_limits<uint64_t>::max()),
                                  Dynamic::Of<uint8_t>(0)});
       }},
      {"nil_values",
       [] {
         // The typed entries are a Dynamic holding a null pointer, slice, map or byte string,
         // which is not the same as the empty Dynamic in front, yet Go writes null for them too.
         return Enc(Dynamic::List{Dynamic(), Dynamic::Of(Ptr<Inner>()), Dynamic::Of(Slice<GoInt>()),
                                  Dynamic::Of(Map<std::string, GoInt>()), Dynamic::Of(Bytes())});
       }},
      {"bytes",
       [] {
         // One, two and three bytes cover the base64 padding cases: "AA==", "AAE=" and "AAEC".
         return Enc(Slice<Bytes>{Bytes(""), Bytes(std::string(1, '\0')),
                                 Bytes(std::string("\0\1", 2)), Bytes(std::string("\0\1\2", 3)),
                                 Bytes("any carnal pleas")});
       }},
      {"times",
       [&] {
         return Enc(Slice<Time>{Time(), When(), zone, west, tiny});
       }},
      {"map_sorted",
       [] {
         // Keys are sorted by bytes, so the order is "", "<", "B", "a", "b", "é".
         return Enc(
             Map<std::string, GoInt>{{"b", 1}, {"a", 2}, {"B", 3}, {"", 4}, {"é", 5}, {"<", 6}});
       }},
      {"nested_any", [&] { return Enc(nested); }},
      {"nan", [] { return Enc(std::nan("")); }},
      {"inf", [] { return Enc(Slice<double>{-std::numeric_limits<double>::infinity()}); }},
      {"bad_number", [] { return Enc(Number("1x")); }},
      {"empty_number", [] { return Enc(Number("")); }},
      {"hooks",
       [] {
         Hooks h;
         h.Temp.value = 21.5;
         h.Colors = {{Color(0), 1}, {Color(1), 2}};
         h.Fav = Color(1);
         // Raw text is compacted too: its spaces go and the < is escaped.
         h.Raw = RawMessage(R"({ "x" : [1, 2], "h": "<" })");
         h.Any = Dynamic::Of(Celsius{-3});
         return Enc(h);
       }},
      {"hooks_nil", [] { return Enc(Hooks()); }},
      {"hooks_bad_key",
       [] {
         return Enc(Map<Color, GoInt>{{Color(7), 1}});
       }},
      {"hooks_bad_text",
       [] {
         return Enc(Slice<Color>{Color(0), Color(9)});
       }},
      {"raw_invalid", [] { return Enc(RawMessage(R"({"a":)")); }},
      {"time_out_of_range",
       [] { return Enc(Time::FromCivil(10000, 1, 1, 0, 0, 0, 0, 0, Time::Zone::kUTC, "UTC")); }},
      {"indent_full",
       [] {
         std::string out;
         base::Error err = MarshalIndent(FullRecord(), &out, ">", "\t");
         return err ? err.Message() : out;
       }},
      {"indent_empty",
       [] {
         // Length zero counts as empty whether or not the container is null, so l and m are still
         // left out.
         Omit o;
         o.L.MakeEmpty();
         o.M.MakeEmpty();
         std::string out;
         base::Error err = MarshalIndent(o, &out, "", "  ");
         return err ? err.Message() : out;
       }},
      {"encoder_indent_stream",
       [] {
         std::string out;
         Encoder enc(&out);
         enc.SetIndent("", "    ");
         Dynamic::Object m;
         // Two values go through one Encoder, so the second must start again without indentation.
         // The empty map must stay {} on one line.
         m["a"] = Dynamic::Of(Slice<GoInt>{1, 2});
         m["b"] = Dynamic::Of(Map<std::string, GoInt>::Empty());
         EXPECT_FALSE(enc.Encode(m));
         EXPECT_FALSE(enc.Encode(Dynamic()));
         return out;
       }},
  };
  for (const auto& [name, want] : golden) {
    auto it = cases.find(name);
    ASSERT_NE(it, cases.end()) << "no C++ case for " << name;
    EXPECT_EQ(it->second(), want) << name;
  }
  // The loop finds golden entries without a case; this finds cases without a golden entry, and
  // also a golden file that could not be read.
  EXPECT_EQ(cases.size(), golden.size());
}

struct DecodeTarget {
  // A shared_ptr<void> made from a shared_ptr<T> still destroys the value as a T, so targets of
  // different types fit one struct.
  std::shared_ptr<void> value;
  const reflect::TypeInfo* type;
};

template <class T>
DecodeTarget Make(T v = T()) {
  return DecodeTarget{std::make_shared<T>(std::move(v)), &reflect::TypeOf<T>()};
}

DecodeTarget NewTarget(const std::string& name) {
  if (name == "Record") return Make<Record>();
  if (name == "Outer") return Make<Outer>();
  if (name == "Omit") return Make<Omit>();
  if (name == "Named") return Make<Named>();
  if (name == "Tree") return Make<Tree>();
  if (name == "Inner") return Make<Inner>();
  if (name == "Hooks") return Make<Hooks>();
  if (name == "any") return Make<Dynamic>();
  // The containers start empty instead of null, so an input that stores nothing shows as [] or {}.
  if (name == "ints") return Make(Slice<int8_t>::Empty());
  if (name == "uints") return Make(Slice<uint16_t>::Empty());
  if (name == "floats32") return Make(Slice<float>::Empty());
  if (name == "floats64") return Make(Slice<double>::Empty());
  if (name == "strings") return Make(Slice<std::string>::Empty());
  // The nines show what happens to elements the input does not reach; Go sets them to zero.
  if (name == "arr") return Make(std::array<GoInt, 3>{9, 9, 9});
  if (name == "mapint") return Make(Map<GoInt, std::string>::Empty());
  // Shows what decoding keeps: Go leaves members without a key alone, adds to an existing map and
  // fills the record a pointer already refers to.
  if (name == "prefilled") {
    Record r;
    r.Name = "keep";
    r.Age = 9;
    r.Tags = {"old"};
    r.Ptr = Ptr<Inner>::Make({5, ""});
    r.Meta["old"] = Dynamic::Of(true);
    return Make(r);
  }
  ADD_FAILURE() << "unknown target " << name;
  return Make<Dynamic>();
}

// Compares values by encoding them again, so a fault in the encoder can fail this test as well.
TEST(GoldenTest, DecodeMatchesGo) {
  std::ifstream in(std::string(NORQ_TESTDATA_DIR) + "/decode_inputs.txt", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string all = ss.str();
  auto golden = ReadGolden("decode.golden");
  size_t pos = 0;
  size_t seen = 0;
  while ((pos = all.find("=== ", pos)) != std::string::npos) {
    size_t nl = all.find('\n', pos);
    std::istringstream head(all.substr(pos + 4, nl - pos - 4));
    std::string name, target, mode;
    // A header without a third word leaves mode empty, which selects plain UnmarshalValue.
    head >> name >> target >> mode;
    size_t next = all.find("\n=== ", nl);
    std::string text = all.substr(nl + 1, (next == std::string::npos ? all.size() : next) - nl - 1);
    if (next == std::string::npos && !text.empty() && text.back() == '\n') text.pop_back();
    pos = next == std::string::npos ? all.size() : next + 1;

    DecodeTarget t = NewTarget(target);
    base::Error err;
    if (mode == "usenumber") {
      Decoder dec(text);
      dec.UseNumber();
      err = dec.DecodeValue(*t.type, t.value.get());
    } else {
      err = UnmarshalValue(text, *t.type, t.value.get());
    }
    // Encoded even after an error, because what was stored before the failure must match Go too.
    std::string got = Encode(*t.type, t.value.get());
    if (err) got += "\nerror: " + err.Message();
    // Must come before golden[name], which would add an empty entry for an unknown name and upset
    // the count at the end.
    ASSERT_TRUE(golden.count(name)) << name;
    EXPECT_EQ(got, golden[name]) << name << "\ninput: " << text;
    ++seen;
  }
  // Catches golden entries for which no input was read.
  EXPECT_EQ(seen, golden.size());
}

}  // namespace
}  // namespace norq::encoding::json
