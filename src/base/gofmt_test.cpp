/*
 * Exercises the formatter through a table of golden rows and through typed calls. A golden row
 * holds a format, the expected text and then argument specs; Parse turns a spec into a Value
 * variant, MakeFmtArg erases its type, and SprintfArgs is called directly because the argument
 * list is known only at run time. The other tests go through the variadic templates, which fix the
 * argument types at compile time, and two small local types with GoFormat and GoTypeName hooks
 * drive the customisation point.
 */
#include "base/gofmt.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <unordered_map>
#include <variant>

#include "base/strconv.h"
#include "base/time.h"
#include "testdata/golden.h"

namespace norq::base {
namespace {

using Value = std::variant<int, int64_t, uint8_t, uint64_t, char32_t, double, float, std::string,
                           bool, Error, std::nullptr_t, std::vector<std::string>, std::vector<int>,
                           std::vector<uint8_t>, std::unordered_map<std::string, int>,
                           std::unordered_map<int, std::string>, Duration>;

// An empty string gives an empty list, not one empty element. s never changes, so a non-empty one
// leaves the loop at the break: for "a,b" the second find returns npos and substr clamps the
// oversized count, taking "b".
std::vector<std::string> SplitList(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (!s.empty()) {
    const size_t comma = s.find(',', start);
    out.push_back(s.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// The argument a golden "type:value" spelling stands for, in the C++ type
// that prints as that Go type.
Value Parse(const std::string& spec) {
  // Only the first colon separates, so a value may contain more of them. Without a colon, npos + 1
  // wraps to 0 and both type and v hold the whole spec, so a bare "nil" still matches.
  const size_t colon = spec.find(':');
  const std::string type = spec.substr(0, colon), v = spec.substr(colon + 1);
  if (type == "int") return std::stoi(v);
  if (type == "int64") return static_cast<int64_t>(std::stoll(v));
  if (type == "uint8") return static_cast<uint8_t>(std::stoi(v));
  if (type == "uint64") return static_cast<uint64_t>(std::stoull(v));
  // char32_t is what IntName calls int32; a plain 32-bit C++ int would print as "int" under %T.
  if (type == "int32") return static_cast<char32_t>(std::stoul(v));
  if (type == "float64" || type == "float32") {
    double d;
    EXPECT_FALSE(ParseFloat(v, 64, &d)) << v;
    if (type == "float32") return static_cast<float>(d);
    return d;
  }
  if (type == "string") return v;
  if (type == "bool") return v == "true";
  if (type == "error") return New(v);
  if (type == "nil") return nullptr;
  if (type == "[]string") return SplitList(v);
  if (type == "[]int") {
    std::vector<int> out;
    for (const auto& s : SplitList(v)) out.push_back(std::stoi(s));
    return out;
  }
  if (type == "[]byte") return std::vector<uint8_t>(v.begin(), v.end());
  if (type == "map[string]int") {
    std::unordered_map<std::string, int> out;
    for (const auto& kv : SplitList(v))
      out[kv.substr(0, kv.find('='))] = std::stoi(kv.substr(kv.find('=') + 1));
    return out;
  }
  if (type == "map[int]string") {
    std::unordered_map<int, std::string> out;
    for (const auto& kv : SplitList(v))
      out[std::stoi(kv.substr(0, kv.find('=')))] = kv.substr(kv.find('=') + 1);
    return out;
  }
  if (type == "duration") return Duration(std::stoll(v));
  ADD_FAILURE() << "unknown argument type " << spec;
  return nullptr;
}

// Every verb and flag combination over values of the common types, and
// mistakes (missing, extra, bad verbs, bad indexes and widths), as Go's
// fmt.Sprintf prints them.
TEST(SprintfTest, MatchesGo) {
  const auto cases = golden::Read("sprintf.txt");
  // Keeps an empty or cut-off golden file from passing as a loop with little to check.
  ASSERT_GT(cases.size(), 500u);
  for (const auto& c : cases) {
    // An FmtArg can point into its value, and a deque's push_back leaves earlier elements where
    // they are; a growing vector would move them and leave args dangling.
    std::deque<Value> values;
    std::vector<FmtArg> args;
    for (size_t i = 2; i < c.size(); ++i) {
      values.push_back(Parse(c[i]));
      args.push_back(std::visit([](const auto& v) { return MakeFmtArg(v); }, values.back()));
    }
    EXPECT_EQ(SprintfArgs(c[0], args.data(), args.size()), c[1])
        << "format " << c[0] << " args " << (c.size() > 2 ? c[2] : "");
  }
}

TEST(SprintfTest, TypedCalls) {
  EXPECT_EQ(Sprintf("%s has %d items", "cart", 3), "cart has 3 items");
  EXPECT_EQ(Sprintf("%q", std::string_view("a\tb")), "\"a\\tb\"");
  EXPECT_EQ(Sprintf("%v", Error()), "<nil>");
  // The null shared_ptr becomes a kPointer argument with a null obj, while the null char pointer
  // stays a kString with an empty str, hence no text after the bar.
  EXPECT_EQ(Sprintf("%v|%s", std::shared_ptr<int>(), static_cast<const char*>(nullptr)), "<nil>|");
  EXPECT_EQ(Sprintf("%T %T %T", std::shared_ptr<int>(), int64_t{1}, std::vector<Duration>{}),
            "*int int64 []time.Duration");
  EXPECT_EQ(Sprintf("%v", std::vector<Duration>{kSecond, kMillisecond}), "[1s 1ms]");
  EXPECT_EQ(Sprintf("%v", std::map<std::string, std::vector<int>>{{"b", {2}}, {"a", {1}}}),
            "map[a:[1] b:[2]]");
  const auto d = std::make_shared<Duration>(kMinute);
  // Make gives the pointer argument the String() of its pointee, so %v shows the duration and not
  // an address.
  EXPECT_EQ(Sprintf("%v %T", d, d), "1m0s *time.Duration");
  EXPECT_EQ(Sprintf("%v", std::vector<Error>{New("x"), Error()}), "[x <nil>]");
  EXPECT_EQ(Sprintf("%d%%", 5u), "5%");
  EXPECT_EQ(Sprintf("%c%c", 'o', U'k'), "ok");
}

TEST(SprintfTest, TimeUsesString) {
  const Time t = Time::Unix(0, 0);
  EXPECT_EQ(Sprintf("%v", t), "1970-01-01 00:00:00 +0000 UTC");
  EXPECT_EQ(Sprintf("%T", t), "time.Time");
}

TEST(SprintTest, SpacesBetweenNonStrings) {
  // Spaces appear only in "1 2" and "true false", the pairs with no string on either side.
  EXPECT_EQ(Sprint("a", 1, 2, "b", "c", true, false), "a1 2bctrue false");
  EXPECT_EQ(Sprint(), "");
  EXPECT_EQ(Sprintln("a", 1, "b"), "a 1 b\n");
}

// A record type of an upper module, made printable through the hooks.
struct Point {
  int X, Y;
};
std::string GoTypeName(const Point*) { return "geo.Point"; }
void GoFormat(const Point& p, FmtState& st) {
  st.Write("{");
  if (st.Plus()) st.Write("X:");
  st.Print(MakeFmtArg(p.X));
  st.Write(" ");
  if (st.Plus()) st.Write("Y:");
  st.Print(MakeFmtArg(p.Y));
  st.Write("}");
}

// A dynamic value that names its type at run time.
struct Any {
  std::string type;
};
// The element type of an empty vector is asked for with null, giving "[]interface {}"; a real
// value reports its own type string.
std::string GoTypeName(const Any* a) { return a ? a->type : "interface {}"; }
void GoFormat(const Any& a, FmtState& st) { st.Pad(a.type); }

TEST(SprintfTest, CustomHooks) {
  EXPECT_EQ(Sprintf("%T|%T|%6v|", Any{"models.Key"}, std::vector<Any>{}, Any{"x"}),
            "models.Key|[]interface {}|     x|");
  const Point p{1, 2};
  EXPECT_EQ(Sprintf("%v %+v %T %d", p, p, p, p), "{1 2} {X:1 Y:2} geo.Point {1 2}");
  EXPECT_EQ(Sprintf("%v", &p), "&{1 2}");
  EXPECT_EQ(Sprintf("%v %T", std::vector<Point>{p}, std::vector<Point>{}), "[{1 2}] []geo.Point");
  EXPECT_EQ(Sprintf("%x", p), "{1 2}");
  // The hook gets every verb, and its fields report the ones they cannot print.
  EXPECT_EQ(Sprintf("%t", p), "{%!t(int=1) %!t(int=2)}");
}

TEST(ErrorfTest, WrapsPercentW) {
  const Error base = New("not found");
  const Error err = Errorf("store %q: %w", "kv", base);
  EXPECT_EQ(err.Message(), "store \"kv\": not found");
  EXPECT_TRUE(Is(err, base));
  EXPECT_EQ(Unwrap(err), base);

  const Error other = New("timeout");
  const Error both = Errorf("%w and %w", base, other);
  EXPECT_EQ(both.Message(), "not found and timeout");
  EXPECT_TRUE(Is(both, base));
  EXPECT_TRUE(Is(both, other));

  struct Case {
    Error err;
    std::string message;
  };
  // None of these may wrap base: a nil error and an int are wrong operands for %w, and %v takes
  // only the text.
  const Case cases[] = {
      {Errorf("plain %d", 1), "plain 1"},
      {Errorf("%w", Error()), "%!w(<nil>)"},
      {Errorf("%w", 3), "%!w(int=3)"},
      {Errorf("%v", base), "not found"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.err.Message(), c.message);
    EXPECT_FALSE(Is(c.err, base));
  }
  EXPECT_EQ(Sprintf("%w", base), "%!w(*errors.errorString=&{not found})");
}

}  // namespace
}  // namespace norq::base
