/*
 * Tests the error override conversions against a golden JSON file, through a round trip from the
 * classic definition and back, and on a map that already has entries.
 */
#include "gateway/apidef/oas/error_overrides.h"

#include <gtest/gtest.h>

#include "gateway/apidef/oas/testing_full_server.h"
#include "gateway/apidef/testing_golden.h"

namespace norq::gateway::apidef::oas {
namespace {

using apidef::testing::ExpectGolden;
using apidef::testing::JSON;

TEST(ErrorOverridesGolden, FullMatchesGo) {
  ExpectGolden(testing::FullErrorOverrides(), "error_overrides_full.json");
}

TEST(ErrorOverridesConversion, MatcherOnlyWhereGivenAndHeadersShared) {
  apidef::APIDefinition api;
  apidef::ErrorOverride first;
  first.Match = reflect::Ptr<apidef::ErrorMatcher>::Make();
  first.Match->Flag = "RLT";
  first.Match->MessagePattern = "x.*";
  first.Response.StatusCode = 429;
  first.Response.Headers = {{"a", "1"}};
  // Has no matcher, so its JSON must lack "match" and its pointer must still be nil after the way
  // back.
  apidef::ErrorOverride second;
  second.Response.Body = "b";
  api.ErrorOverrides["429"] = {first, second};

  ErrorOverrides e;
  e.Fill(api);
  EXPECT_EQ(
      JSON(e),
      R"({"enabled":true,"value":{"429":[{"match":{"flag":"RLT","messagePattern":"x.*"},)"
      R"("response":{"statusCode":429,"headers":{"a":"1"}}},{"response":{"statusCode":0,"body":"b"}}]}})");

  apidef::APIDefinition out;
  // Starts out disabled to show that ExtractTo overwrites the flag.
  out.ErrorOverridesDisabled = true;
  e.ExtractTo(&out);
  EXPECT_FALSE(out.ErrorOverridesDisabled);
  EXPECT_EQ(JSON(out.ErrorOverrides), JSON(api.ErrorOverrides));
  EXPECT_TRUE(out.ErrorOverrides["429"][1].Match.IsNil());

  // A default record has Enabled false and no rules, so it must disable the classic overrides and
  // clear the map filled in on the next line.
  ErrorOverrides empty;
  out.ErrorOverrides = api.ErrorOverrides;
  empty.ExtractTo(&out);
  EXPECT_TRUE(out.ErrorOverridesDisabled);
  EXPECT_TRUE(out.ErrorOverrides.IsNil());
}

TEST(ErrorOverridesMapFill, KeepsCodesTheClassicMapLacks) {
  apidef::APIDefinition api;
  api.ErrorOverrides["500"] = {apidef::ErrorOverride()};
  ErrorOverridesMap m;
  m["404"] = {ErrorOverride()};
  // Code 500 goes from two rules to the single classic one, while 404, unknown to the classic map,
  // keeps its rule.
  m["500"] = {ErrorOverride(), ErrorOverride()};
  m.Fill(api);
  EXPECT_EQ(m["404"].size(), 1u);
  EXPECT_EQ(m["500"].size(), 1u);
}

}  // namespace
}  // namespace norq::gateway::apidef::oas
