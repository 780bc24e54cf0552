/*
 * Pins the rules of the per-endpoint settings records: their JSON against golden files, when a
 * rate limit or header injection counts as active, what Clear keeps, and how StringRegexMap
 * matches. The regex tests follow one order of calls: set MatchPattern, call Init, then query. A
 * query before Init, or after an Init that failed, finds nothing.
 */
#include "gateway/apidef/endpoints.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "gateway/apidef/testing_full_versions.h"
#include "gateway/apidef/testing_golden.h"
#include "gateway/apidef/testing_log.h"
#include "gateway/log/log.h"

namespace norq::gateway::apidef {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using testing::JSON;

using testing::LogCapture;

TEST(EndpointsGolden, MatchesGoEncoding) {
  testing::ExpectGolden(ExtendedPathsSet(), "extended_paths_empty.json");
  // Fields not set here keep their defaults, so the golden file also fixes how unset fields are
  // encoded.
  HardTimeoutMeta h;
  h.Path = "/slow";
  h.Method = "GET";
  h.TimeOut = 5;
  testing::ExpectGolden(h, "hard_timeout_no_duration.json");
}

TEST(EndpointsGolden, StoredSchemaIsServedAsNull) {
  // The document form carries only schema_b64, so a stored validation is
  // served with "schema": null beside it.
  ValidatePathMeta v;
  v.Path = "/v";
  v.Method = "POST";
  v.SchemaB64 = "eyJ0eXBlIjoib2JqZWN0In0=";
  testing::ExpectGolden(v, "validate_path_stored.json");
  ValidatePathMeta back;
  ASSERT_FALSE(
      encoding::json::Unmarshal(testing::ReadTestdata("validate_path_stored.json"), &back));
  EXPECT_TRUE(back.Schema.IsNil());
}

// With per 0 and rate 0 the per error wins, so per is judged before rate. A rate of -5 gives no
// error while 0 does, and NaN passes because it is neither equal to zero nor below it.
TEST(RateLimitMeta, Err) {
  const double nan = std::nan("");
  struct Case {
    bool disabled;
    double per, rate;
    const char* want;  // null: no error
  } cases[] = {
      {true, 1, 1, "rate limit disabled"},
      {false, 0, 0, "rate limit disabled: per invalid"},
      {false, -1, 5, "rate limit disabled: per invalid"},
      {false, 1, 0, "rate limit disabled: rate zero"},
      {false, 1, -5, nullptr},
      {false, nan, 1, nullptr},
      {false, 1, nan, nullptr},
      {false, 60, 10, nullptr},
  };
  for (const auto& c : cases) {
    RateLimitMeta m;
    m.Disabled = c.disabled;
    m.Per = c.per;
    m.Rate = c.rate;
    base::Error err = m.Err();
    if (c.want == nullptr) {
      EXPECT_FALSE(err) << err.Message();
      EXPECT_TRUE(m.Valid());
    } else {
      EXPECT_EQ(err.Message(), c.want);
      EXPECT_FALSE(m.Valid());
    }
  }
  // The free functions take a pointer, and null counts as a disabled limit.
  EXPECT_EQ(Err(nullptr).Message(), "rate limit disabled");
  EXPECT_FALSE(Valid(nullptr));
}

TEST(ExtendedPathsSet, ClearKeepsJQAndPersistedGraphQL) {
  // A filled set is needed: with an empty one the empty() checks below would pass even if Clear
  // did nothing.
  ExtendedPathsSet s = testing::FullExtendedPathsSet();
  const std::string jq = JSON(s.TransformJQ);
  const std::string jq_response = JSON(s.TransformJQResponse);
  s.Clear();
  EXPECT_EQ(JSON(s.TransformJQ), jq);
  EXPECT_EQ(JSON(s.TransformJQResponse), jq_response);
  EXPECT_EQ(s.PersistGraphQL.size(), 1u);
  EXPECT_TRUE(s.RateLimit.empty());
  EXPECT_TRUE(s.Ignored.empty());
  EXPECT_TRUE(s.ValidateJSON.empty());
  EXPECT_TRUE(s.GoPlugin.empty());
  EXPECT_TRUE(s.Cached.empty());
}

// Nil and empty non-nil collections both count as no headers. One header to delete or add is
// enough to enable, and Disabled overrides both.
TEST(HeaderInjectionMeta, Enabled) {
  struct Case {
    bool disabled;
    Slice<std::string> del;
    Map<std::string, std::string> add;
    bool want;
  } cases[] = {{false, {}, {}, false},
               {false, Slice<std::string>::Empty(), Map<std::string, std::string>::Empty(), false},
               {false, {"X"}, {}, true},
               {false, {}, {{"X", "1"}}, true},
               {true, {"X"}, {{"X", "1"}}, false}};
  for (const auto& c : cases) {
    HeaderInjectionMeta h;
    h.Disabled = c.disabled;
    h.DeleteHeaders = c.del;
    h.AddHeaders = c.add;
    EXPECT_EQ(h.Enabled(), c.want);
  }
}

TEST(StringRegexMap, NothingCompiledBeforeInit) {
  StringRegexMap m;
  // Reverse alone makes the map non-empty, yet it does not turn a missing regex into a match.
  m.Reverse = true;
  EXPECT_FALSE(m.Empty());
  auto [matched, match] = m.FindStringSubmatch("anything");
  EXPECT_FALSE(matched);
  EXPECT_TRUE(match.IsNil());
  auto [all_matched, all] = m.FindAllStringSubmatch("anything", -1);
  EXPECT_FALSE(all_matched);
  EXPECT_TRUE(all.IsNil());
  EXPECT_EQ(m.Check("anything"), "");
  EXPECT_TRUE(StringRegexMap().Empty());
}

TEST(StringRegexMap, EmptyPatternMatchesEverywhere) {
  StringRegexMap m;
  m.Reverse = true;
  ASSERT_FALSE(m.Init());
  // The empty pattern matches zero characters at the start of "value", so the groups hold one
  // empty string. Reverse flips the flag and leaves the groups as found.
  auto [matched, match] = m.FindStringSubmatch("value");
  EXPECT_FALSE(matched);  // a match, reversed
  EXPECT_THAT(match, ElementsAre(""));
}

TEST(StringRegexMap, Matching) {
  StringRegexMap m;
  m.MatchPattern = "a(b*)";
  ASSERT_FALSE(m.Init());
  // The leftmost match is returned, so "abb" at offset 1 wins over the later "ab".
  EXPECT_EQ(m.Check("xabbyab"), "abb");
  EXPECT_EQ(m.Check("xyz"), "");

  auto [matched, match] = m.FindStringSubmatch("xabb");
  EXPECT_TRUE(matched);
  EXPECT_THAT(match, ElementsAre("abb", "bb"));
  auto [no, none] = m.FindStringSubmatch("xyz");
  EXPECT_FALSE(no);
  EXPECT_TRUE(none.IsNil());

  // A limit of -1 returns every match, here "ab", "a" and "abbb"; a limit of 2 stops after "a".
  auto [all_matched, all] = m.FindAllStringSubmatch("ab a abbb", -1);
  EXPECT_TRUE(all_matched);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_THAT(all[2], ElementsAre("abbb", "bbb"));
  auto [two_matched, two] = m.FindAllStringSubmatch("ab a abbb", 2);
  EXPECT_TRUE(two_matched);
  EXPECT_EQ(two.size(), 2u);

  // Reverse is read at query time, so no second Init is needed.
  m.Reverse = true;
  EXPECT_TRUE(m.FindStringSubmatch("xyz").first);
  EXPECT_FALSE(m.FindAllStringSubmatch("ab", -1).first);
}

TEST(StringRegexMap, InitFailureIsLoggedAndLeavesNothingCompiled) {
  StringRegexMap m;
  m.MatchPattern = "a";
  ASSERT_FALSE(m.Init());
  // The first pattern compiled and would match "a". The empty results at the end show that the
  // failed Init dropped it instead of keeping the old regex.
  m.MatchPattern = "(a";
  LogCapture logs;
  base::Error err = m.Init();
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Message(), HasSubstr("missing closing )"));
  ASSERT_EQ(logs.lines.size(), 1u);
  EXPECT_THAT(logs.lines[0], HasSubstr("Could not compile matchRegex for StringRegexMap"));
  EXPECT_THAT(logs.lines[0], HasSubstr("MatchPattern"));
  EXPECT_THAT(logs.lines[0], HasSubstr("(a"));
  EXPECT_EQ(m.Check("a"), "");
  EXPECT_FALSE(m.FindStringSubmatch("a").first);
}

}  // namespace
}  // namespace norq::gateway::apidef
