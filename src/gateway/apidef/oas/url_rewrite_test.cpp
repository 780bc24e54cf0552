/*
 * Tests the conversion of URL rewrites between the classic form, with one map per request part,
 * and the extension's rule lists. Filling, sorting and extracting are first checked apart and then
 * chained, where filling from the extracted entry must give the same block again. Many results are
 * compared as JSON text, so the order of rules and the omission of empty members are checked along
 * with the values.
 */
#include "gateway/apidef/oas/url_rewrite.h"

#include <gtest/gtest.h>

#include <string>

#include "gateway/apidef/testing_golden.h"

namespace norq::gateway::apidef::oas {
namespace {

using apidef::testing::JSON;

// With an empty pattern and reverse left false this builds a test that Fill drops; an empty
// pattern with reverse true is kept.
apidef::StringRegexMap regexTest(std::string pattern, bool reverse = false) {
  apidef::StringRegexMap m;
  m.MatchPattern = std::move(pattern);
  m.Reverse = reverse;
  return m;
}

// The input is passed as a C string because inheriting std::string's constructors does not bring
// in its copy and move constructors.
reflect::Ptr<URLRewriteRule> rewriteRule(std::string in, std::string name, std::string pattern) {
  return reflect::Ptr<URLRewriteRule>::Make(
      URLRewriteRule{URLRewriteInput(in.c_str()), std::move(name), std::move(pattern), false});
}

// Index must equal the position in URLRewriteInputs, since rules sort by it: "header" gives 2, for
// example.
TEST(URLRewriteInput, ValidIndexErr) {
  for (size_t i = 0; i < URLRewriteInputs.size(); ++i) {
    URLRewriteInput in(std::string(URLRewriteInputs[i]).c_str());
    EXPECT_TRUE(in.Valid());
    EXPECT_EQ(in.Index(), int(i));
    EXPECT_FALSE(in.Err());
  }
  // "Query" differs from a valid input only in case, so it shows that the comparison is exact. The
  // empty string is invalid too, and its message ends right after the colon and space.
  for (const char* bad : {"cookie", "Query", ""}) {
    URLRewriteInput in(bad);
    EXPECT_FALSE(in.Valid());
    EXPECT_EQ(in.Index(), -1);
    EXPECT_EQ(in.Err().Message(), std::string("Invalid value for URL rewrite input: ") + bad);
  }
}

TEST(URLRewriteFill, RulesSortedByInputThenName) {
  apidef::URLRewriteMeta meta;
  meta.Disabled = true;
  meta.MatchPattern = "^/a";
  meta.RewriteTo = "/b";
  apidef::RoutingTrigger t;
  t.On = "all";
  t.RewriteTo = "/c";
  // The names are given as B, A to show that the rules come out by name. "skip" has neither a
  // pattern nor the reverse switch and so yields no rule.
  t.Options.HeaderMatches = {{"B", regexTest("b")}, {"A", regexTest("a")}, {"skip", regexTest("")}};
  t.Options.QueryValMatches = {{"q", regexTest("", true)}};
  t.Options.RequestContextMatches = {{"ctx", regexTest("c")}};
  // The body has a single test instead of a map, so its rule carries no name and the expected JSON
  // omits that member.
  t.Options.PayloadMatches = regexTest("body");
  apidef::RoutingTrigger empty;
  empty.On = "any";
  // The only test of this trigger is dropped, which leaves it without rules. Fill then leaves out
  // the whole trigger, although it stands first in the list.
  empty.Options.PathPartMatches = {{"p", regexTest("")}};
  meta.Triggers = {empty, t};

  URLRewrite rw;
  // A leftover trigger that must be gone after Fill, which replaces the list and does not append
  // to it.
  rw.Triggers = {reflect::Ptr<URLRewriteTrigger>::Make()};
  rw.Fill(meta);
  EXPECT_EQ(
      JSON(rw),
      R"({"enabled":false,"pattern":"^/a","rewriteTo":"/b","triggers":[{"condition":"all","rules":[)"
      R"({"in":"query","name":"q","pattern":"","negate":true},)"
      R"({"in":"header","name":"A","pattern":"a"},{"in":"header","name":"B","pattern":"b"},)"
      R"({"in":"requestBody","pattern":"body"},{"in":"requestContext","name":"ctx","pattern":"c"}],)"
      R"("rewriteTo":"/c"}]})");

  // When no trigger is left the member vanishes from the JSON. The pattern and target of the
  // earlier Fill must be overwritten with empty strings as well.
  apidef::URLRewriteMeta onlyEmpty;
  onlyEmpty.Triggers = {empty};
  rw.Fill(onlyEmpty);
  EXPECT_EQ(JSON(rw), R"({"enabled":true})");
}

// An unknown input has index -1 and so sorts before "query" at 0 and "header" at 2; a null rule
// comes before even that. Sort must keep all five entries and must pass over the null trigger.
TEST(URLRewrite, SortPutsUnknownInputsAndNullsFirst) {
  URLRewrite rw;
  URLRewriteTrigger t;
  t.Rules = {rewriteRule("header", "b", ""), rewriteRule("cookie", "z", ""), nullptr,
             rewriteRule("query", "a", ""), rewriteRule("header", "a", "")};
  rw.Triggers = {reflect::Ptr<URLRewriteTrigger>::Make(t), nullptr};
  rw.Sort();
  const auto& rules = rw.Triggers[0]->Rules;
  ASSERT_EQ(rules.size(), 5u);
  EXPECT_FALSE(rules[0]);
  EXPECT_EQ(rules[1]->In, "cookie");
  EXPECT_EQ(rules[2]->In, "query");
  EXPECT_EQ(rules[3]->Name, "a");
  EXPECT_EQ(rules[4]->Name, "b");
}

TEST(URLRewriteExtractTo, RulesIntoTriggerOptions) {
  URLRewrite rw;
  rw.Enabled = true;
  rw.Pattern = "p";
  URLRewriteTrigger t;
  t.Condition = "any";
  t.RewriteTo = "/x";
  // Rules that share a classic place overwrite each other in list order: the body keeps "second"
  // and header H keeps "2". A body rule's name has no classic counterpart and is lost, and the
  // "cookie" and null rules leave no trace.
  t.Rules = {rewriteRule("path", "id", "[0-9]+"),
             rewriteRule("requestBody", "ignored", "first"),
             rewriteRule("requestBody", "", "second"),
             rewriteRule("cookie", "c", "x"),
             nullptr,
             rewriteRule("sessionMetadata", "m", "v"),
             rewriteRule("header", "H", "1"),
             rewriteRule("header", "H", "2")};
  rw.Triggers = {reflect::Ptr<URLRewriteTrigger>::Make(t),
                 reflect::Ptr<URLRewriteTrigger>::Make(URLRewriteTrigger{"all", {}, "/y"})};
  apidef::URLRewriteMeta meta;
  // Set beforehand to show that ExtractTo leaves the entry's path alone.
  meta.Path = "/keep";
  rw.ExtractTo(&meta);
  EXPECT_FALSE(meta.Disabled);
  EXPECT_EQ(meta.Path, "/keep");
  EXPECT_EQ(meta.MatchPattern, "p");
  ASSERT_EQ(meta.Triggers.size(), 2u);
  const auto& o = meta.Triggers[0].Options;
  EXPECT_EQ(meta.Triggers[0].On, "any");
  EXPECT_EQ(o.PathPartMatches.size(), 1u);
  EXPECT_EQ(o.PayloadMatches.MatchPattern, "second");
  EXPECT_EQ(o.SessionMetaMatches.size(), 1u);
  EXPECT_EQ(JSON(o.HeaderMatches), R"({"H":{"match_rx":"2","reverse":false}})");
  EXPECT_EQ(o.QueryValMatches.size(), 0u);
  // A trigger without rules keeps five present, empty maps.
  const auto& none = meta.Triggers[1].Options;
  for (const auto* m : {&none.HeaderMatches, &none.QueryValMatches, &none.PathPartMatches,
                        &none.SessionMetaMatches, &none.RequestContextMatches}) {
    EXPECT_FALSE(m->IsNil());
    EXPECT_TRUE(m->empty());
  }

  // The same entry is used again, so the two triggers extracted above must be replaced by a nil
  // list. Enabled is false by default, which comes out as Disabled true.
  URLRewrite noTriggers;
  noTriggers.ExtractTo(&meta);
  EXPECT_TRUE(meta.Triggers.IsNil());
  EXPECT_TRUE(meta.Disabled);
}

// Every classic test with a pattern or the reverse switch survives a
// round trip; tests with neither are lost.
TEST(URLRewriteRoundTrip, ClassicToBlockToClassic) {
  apidef::URLRewriteMeta in;
  in.MatchPattern = "^/(.*)";
  in.RewriteTo = "/$1";
  apidef::RoutingTrigger t;
  t.On = "any";
  t.RewriteTo = "/t";
  t.Options.HeaderMatches = {{"h", regexTest("1")}};
  // "q" has no pattern but survives through its reverse switch; "lost" has neither.
  t.Options.QueryValMatches = {{"q", regexTest("", true)}, {"lost", regexTest("")}};
  t.Options.PathPartMatches = {{"p", regexTest("x", true)}};
  t.Options.SessionMetaMatches = {{"s", regexTest("2")}};
  t.Options.RequestContextMatches = {{"c", regexTest("3")}};
  t.Options.PayloadMatches = regexTest("4");
  in.Triggers = {t};

  URLRewrite rw;
  rw.Fill(in);
  apidef::URLRewriteMeta out;
  rw.ExtractTo(&out);
  // Fill drops this test by rule, so it is taken out of the input before the two are compared.
  in.Triggers[0].Options.QueryValMatches.erase("lost");
  EXPECT_EQ(JSON(out), JSON(in));
  URLRewrite again;
  again.Fill(out);
  EXPECT_EQ(JSON(again), JSON(rw));
}

}  // namespace
}  // namespace norq::gateway::apidef::oas
