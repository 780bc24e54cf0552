/*
 * Checks the two caches of an error override: the matcher's compiled pattern, which is set by the
 * first successful Compile and then kept, and the pair of templates, which each
 * SetCompiledTemplates call replaces together.
 */
#include "gateway/apidef/error_overrides.h"

#include <gtest/gtest.h>

#include <string>

#include "base/error.h"

namespace norq::gateway::apidef {
namespace {

TEST(ErrorMatcherTest, CompileStoresPatternOnce) {
  ErrorMatcher m;
  EXPECT_FALSE(m.Compile());  // no pattern: nothing to do
  EXPECT_FALSE(m.CompiledPattern);

  m.MessagePattern = "^upstream (timed out|refused)$";
  ASSERT_FALSE(m.Compile());
  ASSERT_TRUE(m.CompiledPattern);
  EXPECT_TRUE(m.CompiledPattern->MatchString("upstream refused"));

  // The first compilation sticks even when the pattern changes.
  auto first = m.CompiledPattern;
  // "(" does not compile, so success here shows that the new pattern was not even tried.
  m.MessagePattern = "(";
  EXPECT_FALSE(m.Compile());
  EXPECT_EQ(m.CompiledPattern, first);
}

TEST(ErrorMatcherTest, CompileFailureNamesPatternAndKeepsCause) {
  ErrorMatcher m;
  m.MessagePattern = "(";
  base::Error err = m.Compile();
  ASSERT_TRUE(err);
  regexp::Regexp re;
  // The expected cause comes from the regex library itself, so its wording is not fixed here.
  base::Error cause = regexp::Compile("(", &re);
  ASSERT_TRUE(cause);
  EXPECT_EQ(err.Message(), "invalid regex pattern \"(\": " + cause.Message());
  EXPECT_TRUE(base::Unwrap(err));
  EXPECT_FALSE(m.CompiledPattern);

  m.MessagePattern = "a\"(";
  err = m.Compile();
  ASSERT_TRUE(err);
  // rfind from position 0 is a prefix test. The quote inside the pattern must come out escaped.
  EXPECT_EQ(err.Message().rfind(R"(invalid regex pattern "a\"(": )", 0), 0u) << err.Message();
}

TEST(ErrorOverrideTest, CompiledTemplates) {
  ErrorOverride o;
  EXPECT_FALSE(o.HasCompiledTemplate());
  o.SetCompiledTemplates(reflect::Dynamic(), reflect::Dynamic::Of(std::string("html")));
  EXPECT_FALSE(o.HasCompiledTemplate());  // only the text template counts
  EXPECT_EQ(*o.GetCompiledTemplate(false).As<std::string>(), "html");
  EXPECT_TRUE(o.GetCompiledTemplate(true).IsNil());

  // The nil second argument clears the "html" stored above.
  o.SetCompiledTemplates(reflect::Dynamic::Of(std::string("text")), reflect::Dynamic());
  EXPECT_TRUE(o.HasCompiledTemplate());
  EXPECT_EQ(*o.GetCompiledTemplate(true).As<std::string>(), "text");
  EXPECT_TRUE(o.GetCompiledTemplate(false).IsNil());
}

}  // namespace
}  // namespace norq::gateway::apidef
