// Runs the table of tools/gatewayregexp through the wrapper and compares
// each result with Go's regexp package's (testdata/go_regexp.golden).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/strconv.h"
#include "base/utf8.h"
#include "gateway/regexp/regexp.h"

namespace norq::gateway::regexp {
namespace {

// strconv.Unquote for what strconv.Quote writes.
std::string Unquote(std::string_view q) {
  std::string out;
  // The bounds leave out the surrounding quotes.
  for (size_t i = 1; i + 1 < q.size(); ++i) {
    if (q[i] != '\\') {
      out.push_back(q[i]);
      continue;
    }
    char e = q[++i];
    // Reads the digits after the escape letter and leaves i on the last of them, so that the
    // loop's own increment steps past. For \x41, i moves from the x to the 1.
    auto hex = [&](int digits) {
      unsigned v = std::stoul(std::string(q.substr(i + 1, digits)), nullptr, 16);
      i += digits;
      return v;
    };
    switch (e) {
      case 'a':
        out.push_back('\a');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'v':
        out.push_back('\v');
        break;
      case 'x':
        out.push_back(static_cast<char>(hex(2)));
        break;
      case 'u':
        base::utf8::AppendRune(&out, hex(4));
        break;
      case 'U':
        base::utf8::AppendRune(&out, hex(8));
        break;
      default:
        // Covers the escaped backslash and the escaped quote, which stand for themselves.
        out.push_back(e);
        break;
    }
  }
  return out;
}

std::string Q(std::string_view s) { return base::Quote(s); }

template <class T>
std::string List(const std::vector<T>& v, const std::function<std::string(const T&)>& f) {
  // An empty vector is written as nil, the form used for no match.
  if (v.empty()) return "nil";
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) out += (i ? " " : "") + f(v[i]);
  return out + "]";
}

std::string Strs(const std::vector<std::string>& v) {
  return List<std::string>(v, [](const std::string& s) { return Q(s); });
}

std::string Ints(const std::vector<int>& v) {
  return List<int>(v, [](const int& x) { return std::to_string(x); });
}

// Keeps nil apart from empty bytes, which come out as a pair of quotes.
std::string BytesOf(const reflect::Bytes& b) { return b.IsNil() ? "nil" : Q(b.view()); }

std::string Bracket(std::string_view s) { return "<" + std::string(s) + ">"; }

// One golden line. The meaning of a and b depends on op: a is mostly the searched text, b a
// replacement or template, and n the limit on matches.
struct Case {
  std::string op, pattern, a, b;
  int n = 0;
  std::string want;
};

std::vector<Case> ReadCases() {
  std::ifstream in(NORQ_TESTDATA_DIR "/go_regexp.golden");
  std::vector<Case> cases;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    // Splitting on raw tabs works because a quoted field writes a tab as \t. A line ending in a
    // tab yields no last empty field, so it would fail the count below.
    for (std::string field; std::getline(ss, field, '\t');) f.push_back(field);
    if (f.size() != 6) {
      ADD_FAILURE() << "bad golden line: " << line;
      continue;
    }
    // The expected result stays undecoded, since RunCase renders its answer in the same quoted
    // form.
    cases.push_back({f[0], Unquote(f[1]), Unquote(f[2]), Unquote(f[3]), std::stoi(f[4]), f[5]});
  }
  return cases;
}

// Runs one operation on a freshly compiled Regexp and renders the result as text, so a single
// string comparison serves results of every type.
std::string RunCase(const Case& c) {
  Regexp re;
  base::Error err = Compile(c.pattern, &re);
  if (c.op == "Compile") {
    // For this operation a failure is a valid answer, and its message is compared too; for the
    // others it is reported as a mismatch.
    if (err) return "error " + Q(err.Message());
    return Q(re.String()) + " " + std::to_string(re.NumSubexp()) + " " + Strs(re.SubexpNames());
  }
  if (err) return "unexpected compile failure " + err.Message();
  const std::string& s = c.a;
  if (c.op == "MatchString") return base::FormatBool(re.MatchString(s));
  if (c.op == "Match") return base::FormatBool(re.Match(s));
  if (c.op == "FindString") return Q(re.FindString(s));
  if (c.op == "Find") return BytesOf(re.Find(s));
  if (c.op == "FindStringIndex") return Ints(re.FindStringIndex(s));
  if (c.op == "FindStringSubmatch") return Strs(re.FindStringSubmatch(s));
  if (c.op == "FindStringSubmatchIndex") return Ints(re.FindStringSubmatchIndex(s));
  if (c.op == "FindSubmatch") return List<reflect::Bytes>(re.FindSubmatch(s), BytesOf);
  if (c.op == "FindAllString") return Strs(re.FindAllString(s, c.n));
  if (c.op == "FindAllStringIndex") {
    return List<std::vector<int>>(re.FindAllStringIndex(s, c.n), Ints);
  }
  if (c.op == "FindAllStringSubmatch") {
    return List<std::vector<std::string>>(re.FindAllStringSubmatch(s, c.n), Strs);
  }
  if (c.op == "FindAllStringSubmatchIndex") {
    return List<std::vector<int>>(re.FindAllStringSubmatchIndex(s, c.n), Ints);
  }
  if (c.op == "FindAll") return List<reflect::Bytes>(re.FindAll(s, c.n), BytesOf);
  if (c.op == "ReplaceAllString") return Q(re.ReplaceAllString(s, c.b));
  if (c.op == "ReplaceAllLiteralString") return Q(re.ReplaceAllLiteralString(s, c.b));
  if (c.op == "ReplaceAllStringFunc") return Q(re.ReplaceAllStringFunc(s, Bracket));
  if (c.op == "ReplaceAll") return BytesOf(re.ReplaceAll(s, c.b));
  if (c.op == "ExpandString") {
    // Appends to nil bytes, with b as the template and the groups taken from the first match in s.
    return BytesOf(re.ExpandString(reflect::Bytes(), c.b, s, re.FindStringSubmatchIndex(s)));
  }
  if (c.op == "Split") {
    reflect::Slice<std::string> parts = re.Split(s, c.n);
    // Split needs its own rendering because nil and an empty list are different answers here,
    // while Strs writes both as nil.
    if (parts.IsNil()) return "nil";
    return parts.empty() ? "[]" : Strs(std::vector<std::string>(parts.begin(), parts.end()));
  }
  if (c.op == "LiteralPrefix") {
    auto [prefix, complete] = re.LiteralPrefix();
    return Q(prefix) + " " + base::FormatBool(complete);
  }
  // Here column a holds a group name, not text to search.
  if (c.op == "SubexpIndex") return std::to_string(re.SubexpIndex(s));
  if (c.op == "LongestFindAllString") {
    // re belongs to this call, so switching it to leftmost-longest does not carry over to later
    // cases.
    re.Longest();
    return Strs(re.FindAllString(s, c.n));
  }
  if (c.op == "LongestFindStringSubmatch") {
    re.Longest();
    return Strs(re.FindStringSubmatch(s));
  }
  // An operation missing from the chain above yields this text, which shows up as a failed
  // comparison instead of a skipped case.
  return "unknown operation";
}

TEST(GoGoldenTest, EveryCaseAnswersAsGo) {
  std::vector<Case> cases = ReadCases();
  // A golden file that cannot be opened yields no cases, and without this check the test would
  // pass having compared nothing.
  ASSERT_FALSE(cases.empty());
  // Twice: the second round answers from the caches.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      EXPECT_EQ(RunCase(c), c.want) << "round " << round << ": " << c.op << " " << Q(c.pattern)
                                    << " " << Q(c.a) << " " << Q(c.b) << " " << c.n;
    }
  }
}

}  // namespace
}  // namespace norq::gateway::regexp
