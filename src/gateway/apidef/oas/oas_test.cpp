#include "gateway/apidef/oas/oas.h"

#include <gtest/gtest.h>

#include "gateway/apidef/oas/old_oas.h"
#include "gateway/apidef/testing_golden.h"
#include "gateway/log/log.h"
#include "openapi3/loader.h"

namespace norq::gateway::apidef::oas {
namespace {

using apidef::testing::JSON;
using reflect::Dynamic;

OAS Read(std::string_view text) {
  openapi3::Loader loader;
  reflect::Ptr<openapi3::T> doc;
  EXPECT_FALSE(loader.LoadFromData(text, &doc));
  return doc ? OAS(std::move(*doc)) : OAS();
}

TEST(OASExtension, TypedOnFirstUseAndWrittenInRecordOrder) {
  OAS doc = Read(
      R"({"openapi":"3.0.3","info":{"title":"t","version":"1"},"paths":{},)"
      R"("x-vorl-api-gateway":{"info":{"name":"n","unknown":true},"server":{"listenPath":{"value":"/"}}}})");
  auto ext = doc.GetVorlExtension();
  ASSERT_TRUE(ext);
  EXPECT_EQ(ext->Info.Name, "n");
  EXPECT_EQ(doc.GetVorlExtension(), ext);
  ext->Info.Name = "changed";
  EXPECT_EQ(JSON(doc),
            R"({"info":{"title":"t","version":"1"},"openapi":"3.0.3","paths":{},)"
            R"("x-vorl-api-gateway":{"info":{"name":"changed","state":{"active":false}},)"
            R"("upstream":{"url":""},"server":{"listenPath":{"value":"/"}}}})");
}

// A stored definition whose middleware holds a mistyped duration keeps
// that block, its server block (with the authentication settings) and the
// rest; the failure is reported once, naming the API and the block.
TEST(OASExtension, UndecodedBlockIsKeptAndLoggedOnce) {
  std::vector<std::string> lines;
  gateway::log::log().SetOutput([&](std::string_view l) { lines.emplace_back(l); });
  OAS doc =
      Read(R"({"x-vorl-api-gateway":{"info":{"id":"api-9","name":"n"},)"
           R"("middleware":{"global":{"trafficLogs":{"enabled":true,"customRetentionPeriod":90}}},)"
           R"("server":{"listenPath":{"value":"/p"},"authentication":{"enabled":true}}}})");
  auto ext = doc.GetVorlExtension();
  doc.GetVorlExtension();
  gateway::log::log().SetOutput(nullptr);
  ASSERT_TRUE(ext);
  EXPECT_EQ(ext->UndecodedBlocks(), std::vector<std::string>{"middleware"});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("apiID=api-9"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("block=middleware"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("error while parsing duration"), std::string::npos) << lines[0];
  EXPECT_EQ(
      JSON(doc),
      R"({"info":null,"openapi":"","paths":null,"x-vorl-api-gateway":{"info":{"id":"api-9","name":"n","state":{"active":false}},)"
      R"("upstream":{"url":""},"server":{"listenPath":{"value":"/p"},"authentication":{"enabled":true}},)"
      R"("middleware":{"global":{"trafficLogs":{"customRetentionPeriod":90,"enabled":true}}}}})");
}

TEST(OASExtension, EntriesOfOtherKindsAndMissingMaps) {
  OAS null_entry = Read(R"({"x-vorl-api-gateway":null})");
  EXPECT_FALSE(null_entry.GetVorlExtension());
  OAS text = Read(R"({"x-vorl-api-gateway":"text"})");
  EXPECT_FALSE(text.GetVorlExtension());
  EXPECT_EQ(*text.Extensions[std::string(ExtensionVorlAPIGateway)].As<std::string>(), "text");

  OAS bare;
  EXPECT_FALSE(bare.GetVorlExtension());
  EXPECT_FALSE(bare.GetVorlStreamingExtension());
  bare.RemoveVorlExtension();
  EXPECT_TRUE(bare.Extensions.IsNil());
  bare.SetVorlStreamingExtension(reflect::Ptr<XVorlStreaming>::Make());
  EXPECT_EQ(JSON(bare),
            R"({"info":null,"openapi":"","paths":null,"x-vorl-streaming":{"streams":null}})");
  bare.RemoveVorlStreamingExtension();
  EXPECT_TRUE(bare.Extensions.empty());

  OAS raw;
  raw.Extensions = openapi3::Extensions::Empty();
  raw.Extensions[std::string(ExtensionVorlAPIGateway)] =
      Dynamic::Of(encoding::json::RawMessage(R"({"info":{"name":"raw"}})"));
  ASSERT_TRUE(raw.GetVorlExtension());
  EXPECT_EQ(raw.GetVorlExtension()->Info.Name, "raw");
  raw.Extensions[std::string(ExtensionVorlAPIGateway)] =
      Dynamic::Of(encoding::json::RawMessage("not json"));
  ASSERT_TRUE(raw.GetVorlExtension());
  EXPECT_EQ(raw.GetVorlExtension()->Info.Name, "");
}

TEST(OASMarshalJSON, CleansWithoutChangingTheDocument) {
  OAS doc = Read(
      R"({"openapi":"3.1.0","externalDocs":{},"info":{"title":"t","version":"1","license":{"name":""}},"paths":{}})");
  doc.Extensions = openapi3::Extensions::Empty();
  doc.Extensions["x-bytes"] = Dynamic::Of(reflect::Bytes(R"({"b": [1, 2]})"));
  doc.Extensions[std::string(ExtensionVorlAPIGateway)] = Dynamic::Of(reflect::Bytes("{}"));
  EXPECT_EQ(JSON(doc), R"({"info":{"title":"t","version":"1"},"openapi":"3.1.0","paths":{},)"
                       R"("x-bytes":{"b":[1,2]},"x-vorl-api-gateway":"e30="})");
  EXPECT_TRUE(doc.ExternalDocs);
  EXPECT_TRUE(doc.Info->License);
  EXPECT_FALSE(doc.GetVorlExtension());

  OAS kept = Read(
      R"({"externalDocs":{"url":"u"},"info":{"title":"t","version":"1","license":{"name":"MIT"}}})");
  EXPECT_EQ(
      JSON(kept),
      R"({"externalDocs":{"url":"u"},"info":{"license":{"name":"MIT"},"title":"t","version":"1"},"openapi":"","paths":null})");

  OAS bad;
  bad.Extensions = openapi3::Extensions::Empty();
  bad.Extensions["x-bad"] = Dynamic::Of(reflect::Bytes("{"));
  std::string out;
  EXPECT_TRUE(bad.MarshalJSON(&out));
}

TEST(OASClone, SharesNothingWithTheSource) {
  OAS doc = Read(
      R"({"openapi":"3.0.3","info":{"title":"t","version":"1"},"paths":{"/a":{"get":{"responses":{"200":{"$ref":"#/components/responses/ok"}}}}},)"
      R"("components":{"responses":{"ok":{"description":"ok"}}},"x-other":{"a":[1]},)"
      R"("x-vorl-api-gateway":{"info":{"name":"n"}}})");
  doc.GetVorlExtension();
  OAS copy;
  ASSERT_FALSE(doc.Clone(&copy));
  EXPECT_EQ(JSON(copy), JSON(doc));
  copy.Info->Title = "other";
  copy.GetVorlExtension()->Info.Name = "other";
  copy.Extensions["x-other"].MutableAs<Dynamic::Object>()->Items().clear();
  EXPECT_EQ(doc.Info->Title, "t");
  EXPECT_EQ(doc.GetVorlExtension()->Info.Name, "n");
  EXPECT_EQ(doc.Extensions["x-other"].As<Dynamic::Object>()->size(), 1u);
  auto item = copy.Paths->Value("/a");
  ASSERT_TRUE(item);
  auto ok = item->Get->Responses->Value("200");
  ASSERT_TRUE(ok);
  ASSERT_TRUE(ok->Value);
  EXPECT_EQ(*ok->Value->Description, "ok");
}

TEST(OldOASConvert, ReferencesResolvedOrLoaderError) {
  openapi3::T raw;
  ASSERT_FALSE(raw.UnmarshalJSON(
      R"({"openapi":"3.0.3","info":{"title":"t","version":"1"},"paths":{"/a":{"get":{"responses":{"200":{"$ref":"#/components/responses/ok"}}}}},)"
      R"("components":{"responses":{"ok":{"description":"ok"}}}})"));
  OAS converted;
  ASSERT_FALSE(OldOAS(raw).ConvertToNewerOAS(&converted));
  EXPECT_TRUE(converted.Paths->Value("/a")->Get->Responses->Value("200")->Value);

  openapi3::T dangling;
  ASSERT_FALSE(dangling.UnmarshalJSON(
      R"({"openapi":"3.0.3","paths":{"/a":{"get":{"responses":{"200":{"$ref":"#/components/responses/none"}}}}}})"));
  EXPECT_TRUE(OldOAS(dangling).ConvertToNewerOAS(&converted));
}

TEST(OASConversion, FillCreatesTheExtensionAndExtractToLeavesNone) {
  OAS doc;
  apidef::APIDefinition api;
  api.APIID = "id";
  doc.Fill(api);
  auto ext = doc.GetVorlExtension();
  ASSERT_TRUE(ext);
  EXPECT_EQ(JSON(*ext).substr(0, 60),
            R"({"info":{"id":"id","name":"","state":{"active":false}},"upst)");

  OAS none;
  apidef::APIDefinition out;
  out.APIID = "stale";
  out.VersionData.Versions["v"] = apidef::VersionInfo();
  none.ExtractTo(&out);
  EXPECT_FALSE(none.GetVorlExtension());
  EXPECT_TRUE(none.Extensions.empty());
  EXPECT_FALSE(none.Extensions.IsNil());
  EXPECT_EQ(out.APIID, "");
  EXPECT_TRUE(out.ErrorOverridesDisabled);
  EXPECT_TRUE(out.VersionData.Versions[""].UseExtendedPaths);
}

}  // namespace
}  // namespace norq::gateway::apidef::oas
