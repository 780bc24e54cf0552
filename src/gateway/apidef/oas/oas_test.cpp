/*
 * Checks the gateway extension entry of an OAS document: typing on first use, marshalling,
 * cloning, and conversion to and from the classic definition. Documents are mostly parsed from
 * JSON text by Read, then compared as exact JSON or field by field. A returned error counts as
 * true, so EXPECT_FALSE around a call that returns one means success. Tests on log output swap the
 * sink of the module's shared logger and must put it back before their line buffer goes away,
 * since the sink holds a reference to it.
 */
#include "gateway/apidef/oas/oas.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "encoding/json/decode.h"
#include "gateway/apidef/oas/old_oas.h"
#include "gateway/apidef/testing_golden.h"
#include "gateway/log/log.h"
#include "openapi3/loader.h"

namespace norq::gateway::apidef::oas {
namespace {

using apidef::testing::JSON;
using reflect::Dynamic;

// A load failure is recorded without ending the test, because the ASSERT macros need a void
// function; the caller then goes on with a default document.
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
  // The second call must return the same record as the first. That sharing is why the rename
  // through ext below shows up when doc is marshalled, with no call to set the extension again.
  EXPECT_EQ(doc.GetVorlExtension(), ext);
  ext->Info.Name = "changed";
  // Typing drops the key "unknown", which no field maps, and adds "state" and "upstream", which
  // the input lacks but the record writes even when empty.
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
  // The repeated read happens while the sink is still capturing, so a second report would make the
  // count below 2 instead of 1.
  doc.GetVorlExtension();
  // The sink is restored before the first ASSERT, which returns from the test on failure and would
  // otherwise leave the logger pointing at a destroyed vector.
  gateway::log::log().SetOutput(nullptr);
  ASSERT_TRUE(ext);
  EXPECT_EQ(ext->UndecodedBlocks(), std::vector<std::string>{"middleware"});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("apiID=api-9"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("block=middleware"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("error while parsing duration"), std::string::npos) << lines[0];
  // The undecoded block keeps its values, 90 still being a number, but its keys come out sorted:
  // customRetentionPeriod now precedes enabled. The decoded blocks around it are written in record
  // order.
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

  // A default document has a nil extension map. Reading or removing an entry must not create the
  // map, while setting one must; after the last entry is removed the map only has to be empty.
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
  // Raw JSON text under the key is decoded on first use, just as an entry parsed by the loader is.
  raw.Extensions[std::string(ExtensionVorlAPIGateway)] =
      Dynamic::Of(encoding::json::RawMessage(R"({"info":{"name":"raw"}})"));
  ASSERT_TRUE(raw.GetVorlExtension());
  EXPECT_EQ(raw.GetVorlExtension()->Info.Name, "raw");
  // JSON text that does not decode stays as stored, as an entry of another
  // kind does, instead of becoming an empty extension.
  raw.Extensions[std::string(ExtensionVorlAPIGateway)] =
      Dynamic::Of(encoding::json::RawMessage("not json"));
  EXPECT_FALSE(raw.GetVorlExtension());
  const auto* kept =
      raw.Extensions[std::string(ExtensionVorlAPIGateway)].As<encoding::json::RawMessage>();
  // As gives null when the entry holds another type, so this also proves that the failed read left
  // the entry a RawMessage.
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->str(), "not json");
}

TEST(OASMarshalJSON, CleansWithoutChangingTheDocument) {
  OAS doc = Read(
      R"({"openapi":"3.1.0","externalDocs":{},"info":{"title":"t","version":"1","license":{"name":""}},"paths":{}})");
  doc.Extensions = openapi3::Extensions::Empty();
  // Bytes under an ordinary key are written as the JSON they hold, with the space after each colon
  // and comma gone. Bytes under the gateway key are written as a base64 string instead: the two
  // characters of "{}" become "e30=".
  doc.Extensions["x-bytes"] = Dynamic::Of(reflect::Bytes(R"({"b": [1, 2]})"));
  doc.Extensions[std::string(ExtensionVorlAPIGateway)] = Dynamic::Of(reflect::Bytes("{}"));
  EXPECT_EQ(JSON(doc), R"({"info":{"title":"t","version":"1"},"openapi":"3.1.0","paths":{},)"
                       R"("x-bytes":{"b":[1,2]},"x-vorl-api-gateway":"e30="})");
  // The empty externalDocs and the license with an empty name are missing from the output only;
  // the document must still hold both after marshalling.
  EXPECT_TRUE(doc.ExternalDocs);
  EXPECT_TRUE(doc.Info->License);
  EXPECT_FALSE(doc.GetVorlExtension());

  // The counterpart: an externalDocs with a url and a license with a name both have content, so
  // neither is cleaned away.
  OAS kept = Read(
      R"({"externalDocs":{"url":"u"},"info":{"title":"t","version":"1","license":{"name":"MIT"}}})");
  EXPECT_EQ(
      JSON(kept),
      R"({"externalDocs":{"url":"u"},"info":{"license":{"name":"MIT"},"title":"t","version":"1"},"openapi":"","paths":null})");

  OAS bad;
  bad.Extensions = openapi3::Extensions::Empty();
  // A lone brace is not complete JSON, so writing these bytes as JSON has to fail the whole
  // marshalling.
  bad.Extensions["x-bad"] = Dynamic::Of(reflect::Bytes("{"));
  std::string out;
  EXPECT_TRUE(bad.MarshalJSON(&out));
}

TEST(OASClone, SharesNothingWithTheSource) {
  OAS doc = Read(
      R"({"openapi":"3.0.3","info":{"title":"t","version":"1"},"paths":{"/a":{"get":{"responses":{"200":{"$ref":"#/components/responses/ok"}}}}},)"
      R"("components":{"responses":{"ok":{"description":"ok"}}},"x-other":{"a":[1]},)"
      R"("x-vorl-api-gateway":{"info":{"name":"n"}}})");
  // Types the extension before cloning, so the copy is made from the typed record and not only
  // from parsed JSON.
  doc.GetVorlExtension();
  OAS copy;
  ASSERT_FALSE(doc.Clone(&copy));
  EXPECT_EQ(JSON(copy), JSON(doc));
  copy.Info->Title = "other";
  copy.GetVorlExtension()->Info.Name = "other";
  // Changes the copied object in place. If the clone shared it with the source, the size check on
  // doc below would see 0 instead of 1.
  copy.Extensions["x-other"].MutableAs<Dynamic::Object>()->Items().clear();
  EXPECT_EQ(doc.Info->Title, "t");
  EXPECT_EQ(doc.GetVorlExtension()->Info.Name, "n");
  EXPECT_EQ(doc.Extensions["x-other"].As<Dynamic::Object>()->size(), 1u);
  auto item = copy.Paths->Value("/a");
  ASSERT_TRUE(item);
  auto ok = item->Get->Responses->Value("200");
  ASSERT_TRUE(ok);
  // The response is a reference, so its Value is set only if the clone's references are resolved
  // too; equal JSON alone would not show that.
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
  // The input came from UnmarshalJSON and not through the loader, so the conversion itself has to
  // deliver the reference with its target filled in.
  EXPECT_TRUE(converted.Paths->Value("/a")->Get->Responses->Value("200")->Value);

  openapi3::T dangling;
  ASSERT_FALSE(dangling.UnmarshalJSON(
      R"({"openapi":"3.0.3","paths":{"/a":{"get":{"responses":{"200":{"$ref":"#/components/responses/none"}}}}}})"));
  // The reference names a component that the document does not define, and the conversion must
  // return the error.
  EXPECT_TRUE(OldOAS(dangling).ConvertToNewerOAS(&converted));
}

TEST(OASConversion, FillCreatesTheExtensionAndExtractToLeavesNone) {
  OAS doc;
  apidef::APIDefinition api;
  api.APIID = "id";
  doc.Fill(api);
  auto ext = doc.GetVorlExtension();
  ASSERT_TRUE(ext);
  // Sixty characters cover the whole info block and stop inside the next key, so later changes to
  // the rest of the record do not disturb this check.
  EXPECT_EQ(JSON(*ext).substr(0, 60),
            R"({"info":{"id":"id","name":"","state":{"active":false}},"upst)");

  OAS none;
  apidef::APIDefinition out;
  // Stale values show that a missing extension is converted as an empty one: the ID is cleared,
  // not kept. The conversion may leave an empty map behind, but no extension entry.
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

// Whole seconds beyond the range of a duration (about 292 years) give the
// largest duration of their sign instead of a product that overflows.
TEST(OASConversion, FillClampsSecondsBeyondTheDurationRange) {
  // Ten trillion seconds are 1e22 nanoseconds, while a signed 64-bit count ends near 9.22e18, so
  // both signs overflow unless clamped.
  for (int64_t seconds : {int64_t(10000000000000), int64_t(-10000000000000)}) {
    const int64_t want =
        seconds > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    apidef::APIDefinition api;
    api.SessionLifetime = seconds;
    apidef::EventHandlerTriggerConfig webhook;
    webhook.Handler = "eh_web_hook_handler";
    // The timeout is held as a double, the other path by which seconds reach a duration. A double
    // represents 1e13 exactly, so the clamp is tested and not rounding.
    webhook.HandlerMeta["event_timeout"] = Dynamic::Of(double(seconds));
    api.EventHandlers.Events["QuotaExceeded"] = {webhook};
    OAS doc;
    doc.Fill(api);
    // The reference stays valid after the temporary handle is gone because doc still holds the
    // same record.
    const Server& server = doc.GetVorlExtension()->Server;
    ASSERT_TRUE(server.Authentication && server.Authentication->CustomKeyLifetime);
    EXPECT_EQ(server.Authentication->CustomKeyLifetime->Value.Nanoseconds(), want);
    ASSERT_EQ(server.EventHandlers.size(), 1u);
    EXPECT_EQ(server.EventHandlers[0].Webhook.CoolDownPeriod.Nanoseconds(), want);
  }
}

// The log lines written while f runs.
template <class F>
std::vector<std::string> LogLines(F&& f) {
  std::vector<std::string> lines;
  gateway::log::log().SetOutput([&](std::string_view l) { lines.emplace_back(l); });
  f();
  // Detaches the sink before lines leaves this function, as the sink refers to the local vector.
  gateway::log::log().SetOutput(nullptr);
  return lines;
}

// True when a single line contains every part; parts spread over several lines do not count, and
// without lines the result is false.
bool AnyLineHas(const std::vector<std::string>& lines, std::initializer_list<std::string> parts) {
  for (const std::string& line : lines) {
    bool all = true;
    for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
    if (all) return true;
  }
  return false;
}

// A gateway extension entry that cannot be typed is kept as stored and,
// like a block that does not decode, converts to nothing: the classic
// definition keeps its settings and is never left keyless.
TEST(OASConversion, UndecodableExtensionEntryIsNotApplied) {
  struct Case {
    Dynamic entry;
    std::string kind;
  };
  Dynamic list;
  ASSERT_FALSE(encoding::json::Unmarshal("[1]", &list));
  // Covers values that are not objects and raw text that is either invalid JSON or valid JSON of
  // the wrong shape. Both raw cases are reported with the kind "raw", whatever the text holds.
  for (const Case& c : {
           Case{Dynamic::Of(std::string("text")), "text"},
           Case{list, "array"},
           Case{Dynamic::Of(encoding::json::RawMessage("not json")), "raw"},
           Case{Dynamic::Of(encoding::json::RawMessage("[1]")), "raw"},
       }) {
    SCOPED_TRACE(c.kind);
    OAS doc = Read(R"({"openapi":"3.0.3","info":{"title":"Pets","version":"1"},"paths":{}})");
    doc.Extensions = openapi3::Extensions::Empty();
    doc.Extensions[std::string(ExtensionVorlAPIGateway)] = c.entry;
    // Raw entries are compared by their text, since "not json" could not be marshalled; the other
    // kinds are compared as JSON.
    auto entry = [&] {
      const Dynamic& e = doc.Extensions[std::string(ExtensionVorlAPIGateway)];
      const auto* raw = e.As<encoding::json::RawMessage>();
      return raw ? raw->str() : JSON(e);
    };
    const std::string stored = entry();
    // These settings are what an empty extension would wipe, as the stale ID in the test above is
    // wiped. Finding them unchanged shows that the entry was skipped, not read as empty.
    apidef::APIDefinition api;
    api.Proxy.ListenPath = "/pets/";
    api.CustomMiddleware.Pre = {
        apidef::MiddlewareDefinition{false, "checkKey", "/p.js", "", false, false, ""}};
    const auto lines = LogLines([&] { doc.ExtractTo(&api); });
    EXPECT_FALSE(api.UseKeylessAccess);
    EXPECT_EQ(api.Proxy.ListenPath, "/pets/");
    ASSERT_EQ(api.CustomMiddleware.Pre.size(), 1u);
    EXPECT_FALSE(api.CustomMiddleware.Pre[0].Disabled);
    // The version entry is still set up although the extension is not applied, so that part of the
    // conversion does not depend on a readable entry.
    EXPECT_TRUE(api.VersionData.Versions[""].UseExtendedPaths);
    EXPECT_EQ(entry(), stored);
    EXPECT_TRUE(AnyLineHas(lines, {"gateway extension could not be decoded", "apiName=Pets",
                                   "extension=x-vorl-api-gateway", "kind=" + c.kind}))
        << (lines.empty() ? "" : lines[0]);
  }
}

// A middleware block that does not decode keeps the API's pre,
// post-authentication and post plugins: each stage is read from the
// stored block on its own, and a stage that does not decode is reported.
TEST(OASConversion, UndecodedMiddlewareKeepsTheAccessPlugins) {
  // The assertions run inside the lambda, so a failing ASSERT leaves only the lambda; the sink is
  // still restored and the log check at the end still runs.
  const auto lines = LogLines([] {
    OAS doc = Read(
        R"({"openapi":"3.0.3","info":{"title":"t","version":"1"},"paths":{},"x-vorl-api-gateway":{)"
        R"("info":{"id":"api-7"},"middleware":{"global":{)"
        R"("trafficLogs":{"enabled":true,"customRetentionPeriod":90},)"
        R"("prePlugins":[{"enabled":true,"functionName":"checkKey","path":"/p.js"}],)"
        R"("postAuthenticationPlugin":{"plugins":[{"enabled":false,"functionName":"audit","path":"/a.js"}]},)"
        R"("postPlugins":"oops"}}}})");
    apidef::APIDefinition api;
    // Preset because the stored postPlugins is text and not a list: the stage that fails must keep
    // this plugin, while the two readable stages are filled.
    api.CustomMiddleware.Post = {
        apidef::MiddlewareDefinition{false, "stays", "/s.js", "", false, false, ""}};
    doc.ExtractTo(&api);
    EXPECT_EQ(JSON(api.CustomMiddleware.Pre),
              R"([{"disabled":false,"name":"checkKey","path":"/p.js","require_session":false,)"
              R"("raw_body_only":false}])");
    ASSERT_EQ(api.CustomMiddleware.PostKeyAuth.size(), 1u);
    EXPECT_EQ(api.CustomMiddleware.PostKeyAuth[0].Name, "audit");
    // The flag is inverted on the way: enabled false in the extension becomes Disabled true, so a
    // switched-off plugin is carried over and not dropped.
    EXPECT_TRUE(api.CustomMiddleware.PostKeyAuth[0].Disabled);
    ASSERT_EQ(api.CustomMiddleware.Post.size(), 1u);
    EXPECT_EQ(api.CustomMiddleware.Post[0].Name, "stays");
  });
  // The info block decodes although the middleware does not, which is how the report can name the
  // API along with the failing stage.
  EXPECT_TRUE(AnyLineHas(lines, {"apiID=api-7", "block=middleware", "plugins=postPlugins"}));
}

}  // namespace
}  // namespace norq::gateway::apidef::oas
