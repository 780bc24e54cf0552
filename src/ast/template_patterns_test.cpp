#include "ast/template_patterns.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>
#include <vector>

namespace norq::ast::plan {
namespace {

TEST(TemplatePatternsTest, CompiledFromTheirPatterns) {
  ASSERT_TRUE(templateRegex.ok()) << templateRegex.error();
  ASSERT_TRUE(selectorRegex.ok()) << selectorRegex.error();
  EXPECT_EQ(templateRegex.pattern(), "{{.*?}}");
  EXPECT_EQ(selectorRegex.pattern(), R"({{\s*\.(.*?)\s*}})");
  EXPECT_EQ(selectorRegex.NumberOfCapturingGroups(), 1);
}

// Every match of re in text, left to right: the text of the given group
// (0 for the whole match).
std::vector<std::string> Matches(const re2::RE2& re, const std::string& text, int group) {
  std::vector<std::string> out;
  re2::StringPiece sub[2];
  size_t pos = 0;
  // Both patterns match at least four bytes, so each match moves pos on.
  while (re.Match(text, pos, text.size(), re2::RE2::UNANCHORED, sub, group + 1)) {
    out.emplace_back(sub[group]);
    pos = size_t(sub[0].data() - text.data()) + sub[0].size();
  }
  return out;
}

TEST(TemplatePatternsTest, ShortestRunsBetweenBraces) {
  struct Case {
    std::string text;
    std::vector<std::string> placeholders, selectors;
  };
  for (const Case& c : std::vector<Case>{
           {"{{ .a }}/{{.b.c}}", {"{{ .a }}", "{{.b.c}}"}, {"a", "b.c"}},
           {"{{  .args.id\t}} and {{x}}", {"{{  .args.id\t}}", "{{x}}"}, {"args.id"}},
           {"{{}}", {"{{}}"}, {}},
           {"{ .a }", {}, {}},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Matches(templateRegex, c.text, 0), c.placeholders);
    EXPECT_EQ(Matches(selectorRegex, c.text, 1), c.selectors);
  }
}

}  // namespace
}  // namespace norq::ast::plan
