/*
 * Checks the built-in formats, the pattern compiler and its cache. The pattern tests compile
 * through compilePattern or CompileBuiltinPattern and then question the matcher, comparing it with
 * a plain RE2 object where the two must agree. The cache is shared by the whole process, so the
 * cache tests use patterns of their own and do not assume that it starts empty.
 */
#include "openapi3/schema_formats.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "openapi3/schema.h"
#include "openapi3/schema_error.h"

namespace norq::openapi3 {
namespace {

TEST(SchemaFormatsTest, TextFormats) {
  struct Case {
    std::string format, value;
    bool ok;
  };
  // The cases sit at the edges of the expressions: "=" may only end a byte text, so "a=b" fails; a
  // second of 60 is allowed; the zone may be missing; "T" and "Z" must be upper case; and a final
  // newline is refused because $ matches only at the very end of the text.
  for (const Case& c : std::vector<Case>{
           {"byte", "", true},
           {"byte", "aGVsbG8=", true},
           {"byte", "a-b_c==", true},
           {"byte", "a b", false},
           {"byte", "a=b", false},
           {"date", "2024-02-31", true},
           {"date", "2024-13-01", false},
           {"date", "2024-1-01", false},
           {"date-time", "2024-01-01T10:00:00", true},
           {"date-time", "2024-01-01T23:59:60Z", true},
           {"date-time", "2024-01-01T10:00:00.123456789+02:00", true},
           {"date-time", "2024-01-01t10:00:00Z", false},
           {"date-time", "2024-01-01T10:00:00z", false},
           {"date-time", "2024-01-01T10:00:00Z\n", false},
       }) {
    base::Error err = SchemaStringFormats().at(c.format)->Validate(c.value);
    // An empty Error means success, hence the negation.
    EXPECT_EQ(!err, c.ok) << c.format << " " << c.value;
  }
  EXPECT_EQ(SchemaStringFormats().at("date")->Validate("x").Message(),
            "string doesn't match pattern "
            "\"^[0-9]{4}-(0[1-9]|10|11|12)-(0[1-9]|[12][0-9]|3[01])$\"");
  EXPECT_TRUE(SchemaNumberFormats().empty());
}

TEST(SchemaFormatsTest, IntegerRanges) {
  const auto& int32 = *SchemaIntegerFormats().at("int32");
  EXPECT_FALSE(int32.Validate(2147483647));
  EXPECT_FALSE(int32.Validate(-2147483648LL));
  // These lie one step outside each end of the range; the limits themselves are accepted above.
  for (int64_t v : {int64_t{2147483648}, int64_t{-2147483649}}) {
    EXPECT_EQ(int32.Validate(v).Message(), "value should be between -2147483648 and 2147483647");
  }
  EXPECT_FALSE(SchemaIntegerFormats().at("int64")->Validate(INT64_MIN));
  EXPECT_FALSE(SchemaIntegerFormats().at("int64")->Validate(INT64_MAX));
}

TEST(SchemaFormatsTest, PatternsRewriteUpperCaseCodepoints) {
  Schema s;
  s.Pattern = "^\\u00E9$";
  std::shared_ptr<const RegexMatcher> m;
  ASSERT_FALSE(compilePattern(s, nullptr, &m));
  EXPECT_TRUE(m->MatchString("é"));
  EXPECT_FALSE(m->MatchString("e"));

  s.Pattern = "^\\u00e9$";
  base::Error err = compilePattern(s, nullptr, &m);
  const SchemaError* se = AsSchemaError(err);
  ASSERT_NE(se, nullptr);
  EXPECT_EQ(se->SchemaField, "pattern");
  EXPECT_EQ(se->Reason.rfind("cannot compile pattern \"^\\\\u00e9$\": ", 0), 0u) << se->Reason;
  EXPECT_EQ(err.Message(), se->Origin.Message());
  // A failed compile returns before the cache is filled.
  EXPECT_EQ(CachedPattern(s.Pattern), nullptr);
}

// Plain patterns run on a faster matcher; every verdict stays RE2's.
TEST(SchemaFormatsTest, BuiltinMatchersAgreeWithRE2) {
  // The mix covers both routes. The patterns with a bare ".", a negated class or \S have to stay
  // with RE2; the others may go to the fast matcher.
  const std::vector<std::string> patterns = {"^ord_[a-z0-9]{12}$",
                                             "^[A-Z0-9][A-Z0-9 -]{1,9}$",
                                             "^\\+[1-9][0-9]{6,14}$",
                                             "[0-9]{4}-",
                                             "^\\w+$",
                                             "^[^@\\s]+@[^@\\s]+\\.[a-z]{2,}$",
                                             "^a.b$",
                                             "^\\S+$",
                                             "ab*c?$",
                                             "^\\u00E9+$"};
  // Besides plain matches and misses, these hold what tells regexp dialects apart: line breaks, a
  // no-break space, letters beyond ASCII and bytes that are not valid UTF-8.
  const std::vector<std::string> texts = {"",
                                          "ord_a1b2c3d4e5f6",
                                          "ord_A1B2C3D4E5F6",
                                          "SW1A 1AA",
                                          "+441234567890",
                                          "x2024-01-01",
                                          "a_b9",
                                          "caf\xc3\xa9",
                                          "a@b.io",
                                          "a\xc2\xa0@b.io",
                                          "a\nb",
                                          "a\rb",
                                          "abc",
                                          "\xff\xfe",
                                          "\xc3\xa9\xc3\xa9"};
  for (const std::string& p : patterns) {
    std::shared_ptr<const RegexMatcher> m;
    ASSERT_FALSE(CompileBuiltinPattern(p, &m)) << p;
    std::string rewritten = p;
    if (auto at = rewritten.find("\\u00E9"); at != std::string::npos) {
      rewritten.replace(at, 6, "\\x{00E9}");
    }
    RE2 re(rewritten);
    for (const std::string& t : texts) {
      EXPECT_EQ(m->MatchString(t), RE2::PartialMatch(t, re)) << p << " on " << t;
    }
  }
}

TEST(SchemaFormatsTest, CacheIsKeyedByCompiler) {
  Schema s;
  s.Pattern = "^cached-by-builtin$";
  std::shared_ptr<const RegexMatcher> m;
  ASSERT_FALSE(compilePattern(s, nullptr, &m));
  // Compares pointers: the cache hands out the very matcher that the compile returned.
  EXPECT_EQ(CachedPattern(s.Pattern), m);

  // A caller's compiler never fills the cache that the built-in compiler's
  // users read.
  struct Always : RegexMatcher {
    bool MatchString(std::string_view) const override { return true; }
  };
  RegexCompilerFunc always = [](const std::string&, std::shared_ptr<const RegexMatcher>* out) {
    *out = std::make_shared<Always>();
    return base::Error();
  };
  s.Pattern = "^custom-only$";
  ASSERT_FALSE(compilePattern(s, always, &m));
  EXPECT_EQ(CachedPattern(s.Pattern), nullptr);
  // The always-true matcher would have accepted "other". The error shows that a validation without
  // that compiler uses the real pattern.
  EXPECT_TRUE(s.VisitJSON(reflect::Dynamic::Of(std::string("other"))));

  // The cache is bounded: the least recently used pattern goes first.
  s.Pattern = "^first$";
  ASSERT_FALSE(compilePattern(s, nullptr, &m));
  // As many newer patterns as the cache can hold leave no room for "^first$". It must not be
  // looked up before the loop ends, since a lookup would make it recent again.
  for (size_t i = 0; i < kCompiledPatternsCapacity; ++i) {
    Schema other;
    other.Pattern = "^p" + std::to_string(i) + "$";
    ASSERT_FALSE(compilePattern(other, nullptr, &m));
  }
  EXPECT_EQ(CachedPattern("^first$"), nullptr);
}

}  // namespace
}  // namespace norq::openapi3
