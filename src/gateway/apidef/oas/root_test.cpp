/*
 * Tests the extension's JSON form and its conversion to and from the classic definition. Golden
 * files pin the encoding of full and empty values, and inline JSON covers a block that fails to
 * decode. The conversion tests mostly fill or extract a section and compare its JSON, which also
 * tells nil blocks from empty ones. Several start from a classic definition that already holds
 * values, to show that extraction clears them.
 */
#include "gateway/apidef/oas/root.h"

#include <gtest/gtest.h>

#include "encoding/json/decode.h"
#include "gateway/apidef/oas/testing_full_middleware.h"
#include "gateway/apidef/oas/testing_full_server.h"
#include "gateway/apidef/testing_golden.h"

namespace norq::gateway::apidef::oas {
namespace {

using apidef::testing::ExpectGolden;
using apidef::testing::JSON;
using apidef::testing::ReadTestdata;

// Sets both pointer blocks as well as the three plain ones, since MarshalJSON leaves out a nil
// pointer and the golden file would then miss that block.
XVorlAPIGateway FullExtension() {
  XVorlAPIGateway x;
  x.Info = testing::FullInfo();
  x.Upstream.URL = "http://upstream.example";
  x.Server = testing::FullServer();
  x.Middleware = reflect::Ptr<Middleware>::Make();
  x.Middleware->Global = reflect::Ptr<Global>::Make(testing::FullGlobal());
  x.Middleware->Operations["getPets"] = reflect::Ptr<Operation>::Make(testing::FullOperation());
  x.ErrorOverrides = reflect::Ptr<ErrorOverrides>::Make(testing::FullErrorOverrides());
  return x;
}

// Decoding the full file and encoding it again must give the same text, with no block falling back
// to raw JSON; a raw block could reproduce the text without having been decoded, hence the check
// on UndecodedBlocks.
TEST(ExtensionGolden, FullAndMinimalMatchGoAndReadBack) {
  ExpectGolden(testing::FullInfo(), "info_full.json");
  ExpectGolden(FullExtension(), "extension_full.json");
  ExpectGolden(XVorlAPIGateway(), "extension_minimal.json");
  XVorlAPIGateway back;
  ASSERT_FALSE(encoding::json::Unmarshal(ReadTestdata("extension_full.json"), &back));
  EXPECT_TRUE(back.UndecodedBlocks().empty());
  EXPECT_EQ(JSON(back), ReadTestdata("extension_full.json"));
}

// A mistyped value in one block must neither drop the blocks around it
// nor be dropped itself: the block stays as read, the others are typed.
TEST(ExtensionDecode, FailingBlockIsKeptAsReadAndOthersDecode) {
  // The number 90 for customRetentionPeriod is what makes middleware fail. The input also covers a
  // key in another case ("INFO"), an unknown member inside a block, an unknown block ("other") and
  // blocks out of field order.
  const char* in =
      R"({"middleware":{"global":{"trafficLogs":{"enabled":true,"customRetentionPeriod":90}}},)"
      R"("INFO":{"name":"n","unknown":1},"server":{"listenPath":{"value":"/p"},)"
      R"("authentication":{"enabled":true,"securitySchemes":{"k":{"enabled":true}}}},)"
      R"("upstream":{"url":"http://u"},"other":true})";
  XVorlAPIGateway x;
  ASSERT_FALSE(x.UnmarshalJSON(in));
  EXPECT_EQ(x.UndecodedBlocks(), std::vector<std::string>{"middleware"});
  EXPECT_TRUE(x.Middleware.IsNil());
  EXPECT_EQ(x.Info.Name, "n");
  EXPECT_EQ(x.Upstream.URL, "http://u");
  // The blocks come back in field order under their own keys, with both unknown members gone and
  // the raw middleware text in its usual place after server.
  EXPECT_EQ(
      JSON(x),
      R"({"info":{"name":"n","state":{"active":false}},"upstream":{"url":"http://u"},)"
      R"("server":{"listenPath":{"value":"/p"},"authentication":{"enabled":true,"securitySchemes":{"k":{"enabled":true}}}},)"
      R"("middleware":{"global":{"trafficLogs":{"enabled":true,"customRetentionPeriod":90}}}})");

  // The stored block is not read as switched off: the classic fields it
  // maps keep the baseline, not an empty block's values.
  apidef::APIDefinition api;
  x.ExtractTo(&api);
  // The server block decoded, so it is extracted as usual next to the undecoded middleware.
  EXPECT_EQ(api.Proxy.ListenPath, "/p");
  EXPECT_TRUE(api.DoNotTrack);

  // Filling from a classic definition replaces the stored block.
  x.Fill(apidef::APIDefinition());
  EXPECT_TRUE(x.UndecodedBlocks().empty());

  // An Error tests true on failure. "[1]" parses but is no object, "{" doesn't parse, and null is
  // accepted.
  EXPECT_TRUE(XVorlAPIGateway().UnmarshalJSON("[1]"));
  EXPECT_TRUE(XVorlAPIGateway().UnmarshalJSON("{"));
  EXPECT_FALSE(XVorlAPIGateway().UnmarshalJSON("null"));
}

TEST(VersioningConversion, SortedVersionsAndOmittedBlock) {
  apidef::APIDefinition api;
  api.VersionDefinition.Enabled = true;
  // Given in descending order so that the expected v1, v2 list shows the sorting.
  api.VersionDefinition.Versions = {{"v2", "b"}, {"v1", "a"}};
  Info info;
  info.Fill(api);
  EXPECT_EQ(
      JSON(info.Versioning),
      R"({"enabled":true,"default":"","location":"","versions":[{"name":"v1","id":"a"},{"name":"v2","id":"b"}]})");
  apidef::APIDefinition out;
  info.ExtractTo(&out);
  EXPECT_EQ(JSON(out.VersionDefinition.Versions), R"({"v1":"a","v2":"b"})");

  // With nothing set in the classic definition the block is omitted; filling the same Info again
  // with only a default version brings it back, with versions as [] rather than null.
  Info none;
  none.Fill(apidef::APIDefinition());
  EXPECT_TRUE(none.Versioning.IsNil());
  apidef::APIDefinition with_default;
  with_default.VersionDefinition.Default = "d";
  none.Fill(with_default);
  EXPECT_EQ(JSON(none.Versioning),
            R"({"enabled":false,"default":"d","location":"","versions":[]})");

  // Extracting an empty list must remove the existing x entry and leave a nil map, not an empty
  // one.
  Versioning empty;
  empty.Versions = reflect::Slice<VersionToID>::Empty();
  apidef::APIDefinition cleared;
  cleared.VersionDefinition.Versions = {{"x", "y"}};
  empty.ExtractTo(&cleared);
  EXPECT_TRUE(cleared.VersionDefinition.Versions.IsNil());
}

TEST(InfoRoundTrip, SectionThroughClassic) {
  // The empty Info checks that a nil Versioning is still nil after going through the classic form,
  // where the versioning fields are plain members and can't be absent.
  const Info cases[] = {testing::FullInfo(), Info()};
  for (const Info& in : cases) {
    apidef::APIDefinition api;
    in.ExtractTo(&api);
    Info back;
    back.Fill(api);
    EXPECT_EQ(JSON(back), JSON(in));
  }
  // Error overrides are a block of their own, outside Info, so they are converted directly here.
  ErrorOverrides overrides = testing::FullErrorOverrides();
  apidef::APIDefinition api;
  overrides.ExtractTo(&api);
  ErrorOverrides back;
  back.Fill(api);
  EXPECT_EQ(JSON(back), JSON(overrides));
}

TEST(InfoExtractTo, AbsentVersioningAndNotVersionedClassic) {
  Info info;
  info.ID = "id";
  info.State.Active = true;
  apidef::APIDefinition api;
  // Each versioning field gets a value first, so the checks below fail if a nil Versioning merely
  // left the classic definition alone.
  api.VersionDefinition.Enabled = true;
  api.VersionDefinition.Name = "n";
  api.VersionDefinition.Default = "d";
  api.VersionDefinition.Location = "header";
  api.VersionDefinition.Key = "k";
  api.VersionData.DefaultVersion = "v";
  info.ExtractTo(&api);
  EXPECT_EQ(api.APIID, "id");
  EXPECT_TRUE(api.Active);
  EXPECT_FALSE(api.VersionDefinition.Enabled);
  // The joined string is empty only if all four fields were cleared.
  EXPECT_EQ(api.VersionDefinition.Name + api.VersionDefinition.Default +
                api.VersionDefinition.Location + api.VersionDefinition.Key,
            "");
  EXPECT_TRUE(api.VersionDefinition.Versions.IsNil());
  EXPECT_TRUE(info.Versioning.IsNil());
  EXPECT_TRUE(api.VersionData.NotVersioned);
  EXPECT_EQ(api.VersionData.DefaultVersion, "");
  // VersionData.Versions was empty before the call, so ExtractTo had to add the default entry.
  EXPECT_TRUE(api.VersionData.Versions.contains(""));
}

TEST(ExtensionFill, ErrorOverridesBlockByClassicSwitchAndMap) {
  struct Case {
    bool disabled;
    bool defined;
    const char* want;
  };
  // Enabled with no entries still yields a block, disabled with no entries yields nil, and
  // disabled with an entry keeps the block so that the entry survives.
  const Case cases[] = {
      {false, false, R"({"enabled":true})"},
      {true, false, "null"},
      {true, true, R"({"enabled":false,"value":{"500":[{"response":{"statusCode":0}}]}})"},
  };
  for (const Case& c : cases) {
    apidef::APIDefinition api;
    api.ErrorOverridesDisabled = c.disabled;
    if (c.defined) api.ErrorOverrides["500"] = {apidef::ErrorOverride()};
    XVorlAPIGateway x;
    x.Fill(api);
    EXPECT_EQ(JSON(x.ErrorOverrides), c.want);
    // Extracting into a fresh definition must restore both the switch and the map. In the nil case
    // the disabled switch comes from the branch of ExtractTo that handles a missing block.
    apidef::APIDefinition out;
    x.ExtractTo(&out);
    EXPECT_EQ(out.ErrorOverridesDisabled, c.disabled);
    EXPECT_EQ(out.ErrorOverrides.empty(), !c.defined);
  }
}

// An empty extension has no undecoded blocks, so each section is extracted; the flags checked here
// must still read disabled after those sections have written over the baseline.
TEST(ExtensionExtractTo, BaselineMarksFeaturesDisabled) {
  apidef::APIDefinition api;
  XVorlAPIGateway().ExtractTo(&api);
  EXPECT_TRUE(api.TagsDisabled);
  EXPECT_TRUE(api.DomainDisabled);
  EXPECT_TRUE(api.CustomMiddleware.AuthCheck.Disabled);
  EXPECT_TRUE(api.ErrorOverridesDisabled);
  // The map must be nil, not just empty, as ExtractTo assigns a new one when the block is missing.
  EXPECT_TRUE(api.ErrorOverrides.IsNil());
  EXPECT_EQ(api.APIID, "");
}

}  // namespace
}  // namespace norq::gateway::apidef::oas
