/*
 * Checks the wrapper's answers together with what its calls leave in the caches. The caches belong
 * to the process and outlive each test, so tests that count entries compare Len with a value read
 * beforehand, and use expressions and inputs that no other test has cached. The fixture near the
 * end goes further and swaps a whole cache out for the length of a test.
 */
#include "gateway/regexp/regexp.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base/ascii.h"
#include "gateway/regexp/package_caches.h"

namespace norq::gateway::regexp {
namespace {

// A failed compile marks the test as failed but does not stop it, since gtest's ASSERT macros
// cannot be used in a function that returns a value; the caller then goes on with an empty
// wrapper.
Regexp MustCompile(std::string_view expr) {
  Regexp re;
  base::Error err = Compile(expr, &re);
  EXPECT_FALSE(err) << err.Message();
  return re;
}

TEST(CompileTest, SecondCompileComesFromTheCacheWithTheSameExpression) {
  Regexp first = MustCompile("compile-twice-[0-9]+");
  Regexp second = MustCompile("compile-twice-[0-9]+");
  // This holds only if nothing in the process compiled the same text earlier, hence the
  // distinctive expression.
  EXPECT_FALSE(first.FromCache);
  EXPECT_TRUE(second.FromCache);
  // Compares the shared pointers, so both wrappers must hold the very same object and not merely
  // equal compilations.
  EXPECT_EQ(first.Expr(), second.Expr());
}

TEST(CompileTest, FailuresAreNeverCached) {
  // The second round is the one that would expose a cached failure.
  for (int i = 0; i < 2; ++i) {
    Regexp re;
    base::Error err = Compile("never-cached(", &re);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), "error parsing regexp: missing closing ): `never-cached(`");
    EXPECT_EQ(re.Expr(), nullptr);
  }
  EXPECT_FALSE(compileCache().Load()->c->Contains("never-cached("));
}

TEST(MatchStringTest, PackageFunction) {
  bool matched = false;
  EXPECT_FALSE(MatchString("^/api/v[0-9]+/", "/api/v2/users", &matched));
  EXPECT_TRUE(matched);
  // matched is still true from the call above, so the check below proves that a failing call
  // resets it.
  base::Error err = MatchString("(", "x", &matched);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "error parsing regexp: missing closing ): `(`");
  EXPECT_FALSE(matched);
}

TEST(ResultCacheTest, KeysOverTheLimitBypassTheCache) {
  Regexp re = MustCompile("long-key-x$");
  // Together with the suffix the input is 1110 bytes, which takes the key over the limit; the
  // 10-byte input further down stays under it and adds one entry.
  std::string input(1100, 'a');
  input += "long-key-x";
  // The pointer from Load is gone after this line, so c stays valid only as long as the installed
  // cache is not replaced during the test.
  const cache& c = *matchStringCache().Load()->c;
  size_t before = c.Len();
  EXPECT_TRUE(re.MatchString(input));
  EXPECT_EQ(c.Len(), before);
  EXPECT_TRUE(re.MatchString("long-key-x"));
  EXPECT_EQ(c.Len(), before + 1);
}

TEST(ResultCacheTest, LargeResultsAreReturnedButNotKept) {
  Regexp re = MustCompile("large-result");
  const cache& c = *replaceAllStringCache().Load()->c;
  size_t before = c.Len();
  // The 3000-byte result must come back whole while Len stays put; the 5-byte one then adds an
  // entry.
  std::string big = re.ReplaceAllString("large-result", std::string(3000, 'z'));
  EXPECT_EQ(big, std::string(3000, 'z'));
  EXPECT_EQ(c.Len(), before);
  EXPECT_EQ(re.ReplaceAllString("large-result", "small"), "small");
  EXPECT_EQ(c.Len(), before + 1);
}

TEST(ResultCacheTest, CountsAreKeyedApart) {
  Regexp re = MustCompile("count-[a-z]");
  const cache& c = *findAllStringCache().Load()->c;
  size_t before = c.Len();
  std::vector<std::string> one = re.FindAllString("count-a count-b count-c", 1);
  // If n were left out of the key, this call would be served the one-item list of the call before.
  std::vector<std::string> two = re.FindAllString("count-a count-b count-c", 2);
  EXPECT_EQ(one, (std::vector<std::string>{"count-a"}));
  EXPECT_EQ(two, (std::vector<std::string>{"count-a", "count-b"}));
  EXPECT_EQ(c.Len(), before + 2);
}

// Expression and inputs joined plainly would share a key between, say,
// expression "x" with input "xy" and expression "xx" with input "y".
TEST(ResultCacheTest, KeysTellExpressionFromInput) {
  Regexp x = MustCompile("x");
  Regexp xx = MustCompile("xx");
  EXPECT_TRUE(x.MatchString("xy"));
  // Joined plainly, "x" with "xy" and "xx" with "y" both read "xxy", and this call would get the
  // true stored just before. The Match pair runs in the opposite order, so there a stored false
  // would show.
  EXPECT_FALSE(xx.MatchString("y"));
  EXPECT_FALSE(xx.Match("y"));
  EXPECT_TRUE(x.Match("xy"));

  Regexp a = MustCompile("a");
  // Source and replacement need telling apart too: "ab" with "c" and "a" with "bc" both join to
  // "abc".
  EXPECT_EQ(a.ReplaceAllString("ab", "c"), "cb");
  EXPECT_EQ(a.ReplaceAllString("a", "bc"), "bc");
  EXPECT_EQ(a.ReplaceAllLiteralString("ab", "c"), "cb");
  EXPECT_EQ(a.ReplaceAllLiteralString("a", "bc"), "bc");

  Regexp b = MustCompile("b");
  Regexp bb = MustCompile("bb");
  EXPECT_EQ(b.FindStringSubmatch("bc"), std::vector<std::string>{"b"});
  EXPECT_EQ(bb.FindStringSubmatch("c"), std::vector<std::string>{});

  Regexp digit = MustCompile(R"(\d)");
  // The count must not run into the text: "12" with 3 and "1" with 23 would both read "123".
  EXPECT_EQ(digit.FindAllString("12", 3), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(digit.FindAllString("1", 23), (std::vector<std::string>{"1"}));
  EXPECT_EQ(digit.FindAllStringSubmatch("12", 3).size(), 2u);
  EXPECT_EQ(digit.FindAllStringSubmatch("1", 23).size(), 1u);
}

std::string Upper(std::string_view s) { return base::ToUpperASCII(s); }

TEST(ReplaceAllStringFuncTest, PlainFunctionsAreCachedAndClosuresRunEachTime) {
  Regexp re = MustCompile("func-[a-z]+");
  const cache& c = *replaceAllStringFuncCache().Load()->c;
  size_t before = c.Len();
  EXPECT_EQ(re.ReplaceAllStringFunc("<func-ab>", Upper), "<FUNC-AB>");
  // A lambda without captures converts to a function pointer. Its address differs from Upper's, so
  // the same input gets a second entry.
  EXPECT_EQ(re.ReplaceAllStringFunc("<func-ab>", [](std::string_view) { return std::string("_"); }),
            "<_>");
  EXPECT_EQ(c.Len(), before + 2);

  // Closures with the same code and different state give their own answers.
  for (std::string tag : {"1", "2"}) {
    // The captured tag rules out that conversion, so the closure runs directly and Len does not
    // move. Caching by code alone would answer "1:func-x" in the second round.
    EXPECT_EQ(re.ReplaceAllStringFunc(
                  "func-x", [&](std::string_view m) { return tag + ":" + std::string(m); }),
              tag + ":func-x");
  }
  EXPECT_EQ(c.Len(), before + 2);
}

TEST(LongestTest, SwitchesOnlyThisWrapper) {
  Regexp empty;
  // Longest on an empty wrapper has nothing to recompile and must leave it empty.
  empty.Longest();
  EXPECT_EQ(empty.Expr(), nullptr);

  Regexp re = MustCompile("a|ab");
  // Runs before the copy is switched so that the leftmost-first result is already cached when the
  // copy asks about the same text.
  EXPECT_EQ(re.FindAllString("abab", -1), (std::vector<std::string>{"a", "a"}));
  Regexp copy = re.Copy();
  copy.Longest();
  // The results cached for leftmost-first matching are not served.
  EXPECT_EQ(copy.FindAllString("abab", -1), (std::vector<std::string>{"ab", "ab"}));
  EXPECT_EQ(copy.FindStringSubmatch("ab"), std::vector<std::string>{"ab"});
  // Asked again after the copy stored its own results, the original must still get the
  // leftmost-first ones.
  EXPECT_EQ(re.FindAllString("abab", -1), (std::vector<std::string>{"a", "a"}));
  EXPECT_EQ(re.FindStringSubmatch("ab"), std::vector<std::string>{"a"});
  // A fresh Compile takes the shared expression from the compile cache, which the copy's Longest
  // must not have touched.
  EXPECT_EQ(MustCompile("a|ab").FindString("ab"), "a");
  EXPECT_EQ(copy.FromCache, re.FromCache);
}

// A default-made wrapper has no expression, so each call must return its empty value without
// touching a null pointer. Byte results and Split are checked with IsNil, because for them nil and
// empty are different answers.
TEST(EmptyWrapperTest, GivesEmptyResults) {
  Regexp re;
  std::istringstream reader("abc");
  EXPECT_EQ(re.String(), "");
  EXPECT_FALSE(re.MatchString("x"));
  EXPECT_FALSE(re.Match("x"));
  EXPECT_FALSE(re.MatchReader(reader));
  EXPECT_EQ(re.ReplaceAllString("x", "y"), "");
  EXPECT_EQ(re.ReplaceAllStringFunc("x", Upper), "");
  EXPECT_TRUE(re.ReplaceAll("x", "y").IsNil());
  EXPECT_TRUE(re.Find("x").IsNil());
  EXPECT_TRUE(re.FindStringSubmatch("x").empty());
  EXPECT_TRUE(re.FindAllString("x", -1).empty());
  EXPECT_TRUE(re.FindStringIndex("x").empty());
  EXPECT_TRUE(re.Split("x", -1).IsNil());
  EXPECT_EQ(re.LiteralPrefix(), (std::pair<std::string, bool>{"", false}));
  EXPECT_EQ(re.NumSubexp(), 0);
  EXPECT_EQ(re.SubexpIndex("x"), -1);
  Regexp copy = re.Copy();
  EXPECT_EQ(copy.Expr(), nullptr);
}

TEST(ReaderTest, ReadsTheStream) {
  Regexp re = MustCompile("b(c)");
  // Each call reads its stream to the end, so every one needs a stream of its own.
  std::istringstream a("abcd"), b("abcd"), c("abcd");
  EXPECT_TRUE(re.MatchReader(a));
  EXPECT_EQ(re.FindReaderIndex(b), (std::vector<int>{1, 3}));
  // The first pair is the whole match "bc" at 1 to 3, the second is group "c" at 2 to 3.
  EXPECT_EQ(re.FindReaderSubmatchIndex(c), (std::vector<int>{1, 3, 2, 3}));
}

TEST(TextMarshalTest, RoundTrip) {
  Regexp re = MustCompile("^text-(m)$");
  std::string text;
  EXPECT_FALSE(re.MarshalText(&text));
  EXPECT_EQ(text, "^text-(m)$");

  Regexp back;
  EXPECT_FALSE(back.UnmarshalText(text));
  EXPECT_TRUE(back.MatchString("text-m"));
  EXPECT_FALSE(back.FromCache);
  // The failed call must leave the earlier expression in place, which the last check reads back.
  base::Error err = back.UnmarshalText("[");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "error parsing regexp: missing closing ]: `[`");
  EXPECT_EQ(back.String(), "^text-(m)$");
}

// Puts a disabled matchString cache in place for one test and restores the former one afterwards,
// entries included, so that other tests are not affected.
class DisabledCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = matchStringCache().Load();
    matchStringCache().Store(std::make_shared<const regexpStrRetBoolCache>(
        newCacheWithSize(std::chrono::nanoseconds(0), 10, false, "matchString", nullptr)));
  }
  void TearDown() override { matchStringCache().Store(saved_); }

  // Keeps the former cache alive while the reference points elsewhere.
  std::shared_ptr<const regexpStrRetBoolCache> saved_;
};

TEST_F(DisabledCacheTest, ComputesDirectlyAndKeepsNothing) {
  Regexp re = MustCompile("disabled");
  EXPECT_TRUE(re.MatchString("is disabled"));
  EXPECT_FALSE(re.MatchString("is not"));
  EXPECT_EQ(matchStringCache().Load()->c->Len(), 0u);
  // Enabling acts on the installed cache at once: the two calls above left nothing behind, so the
  // next one brings Len to exactly 1.
  matchStringCache().Load()->c->setEnabled(true);
  EXPECT_TRUE(re.MatchString("is disabled"));
  EXPECT_EQ(matchStringCache().Load()->c->Len(), 1u);
}

}  // namespace
}  // namespace norq::gateway::regexp
