/*
 * Checks that MCP primitives keep their settings in JSON, become classic per-path entries in a
 * fixed order, and survive conversion and import of a whole document. fullMCPTool and
 * primitivesMiddleware build the values shared by the golden and the extraction test, so a change
 * to them must be matched in both. The document tests start from JSON text read by mcpDocumentRead
 * and compare the JSON of single parts before and after.
 */
#include "gateway/apidef/oas/mcp_primitive.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "gateway/apidef/api_definition.h"
#include "gateway/apidef/oas/middleware.h"
#include "gateway/apidef/oas/oas.h"
#include "gateway/apidef/testing_golden.h"
#include "openapi3/loader.h"

namespace norq::gateway::apidef::oas {
namespace {

using apidef::testing::ExpectGolden;
using apidef::testing::JSON;

// Nanoseconds in a millisecond, so 2500 * kMillisecond is 2.5 seconds.
constexpr int64_t kMillisecond = 1000000;

// Puts a value behind a reflect::Ptr, the form in which an operation holds its optional blocks; a
// null pointer means that the block is absent.
template <class T>
reflect::Ptr<T> mcpMake(T v) {
  return reflect::Ptr<T>::Make(std::move(v));
}

// The same values as fullMCPTool of the Go reference program.
MCPPrimitive fullMCPTool() {
  MCPPrimitive p;
  // Mixes features that have a classic form for primitives with some that do not, such as
  // MockResponse, ScopeCheck and Exchange, so one value serves both the JSON and the extraction
  // checks.
  Operation& o = p.Operation;
  o.Allow = mcpMake(Allowance{true, true});
  // Present but switched off, which differs from an absent block: it still gives a black list
  // entry, with "disabled":true.
  o.Block = mcpMake(Allowance{});
  o.IgnoreAuthentication = mcpMake(Allowance{true, false});
  // Extraction drops this block and adds its own internal entry, so the tool ends up with one such
  // entry, not two.
  o.Internal = mcpMake(Internal{true});
  o.TransformRequestBody = mcpMake(TransformBody{true, "json", "", "e30="});
  TransformHeaders drop;
  drop.Enabled = true;
  drop.Remove = {"X-Drop"};
  o.TransformRequestHeaders = mcpMake(drop);
  // Enabled stays false, yet the block is present, so one response header entry is still expected.
  TransformHeaders add;
  add.Add = {{"X-Tool", "search"}};
  o.TransformResponseHeaders = mcpMake(add);
  // Whole seconds and the exact duration stand side by side; the classic entry shows "timeout":3
  // next to "duration":"2s500ms".
  o.EnforceTimeout = mcpMake(EnforceTimeout{true, 3, ReadableDuration(2500 * kMillisecond)});
  MockResponse mock;
  mock.Enabled = true;
  mock.Code = 200;
  mock.Body = R"({"hits":[]})";
  o.MockResponse = mcpMake(mock);
  o.VirtualEndpoint =
      mcpMake(VirtualEndpoint{true, "searchVirtual", "", "/v/search.js", "", false, false});
  o.PostPlugins = {EndpointPostPlugin{true, "", "after", "/p/after.so"}};
  o.CircuitBreaker = mcpMake(CircuitBreaker{true, 0.25, 4, 10, false});
  o.TrackEndpoint = mcpMake(TrackEndpoint{true});
  // Switched off as well, and still counted as one entry in the classic list.
  o.DoNotTrackEndpoint = mcpMake(TrackEndpoint{false});
  o.RequestSizeLimit = mcpMake(RequestSizeLimit{true, 512});
  // 90000 milliseconds, which the classic rate limit shows as "per":90 in seconds.
  o.RateLimit = mcpMake(RateLimitEndpoint{true, 10, ReadableDuration(90000 * kMillisecond)});
  o.ScopeCheck = mcpMake(OAuth2ScopeCheck{true, {"scope", "scp"}, " ", "union"});
  o.Exchange =
      mcpMake(OAuth2Exchange{reflect::Ptr<bool>::Make(true), "search-api", {"search:read"}});
  // Two separate requirements, the first with scopes and the second without, so both shapes appear
  // in the JSON.
  p.Security.push_back(
      openapi3::SecurityRequirement().Authenticate("oauth", {"search:read", "search:write"}));
  p.Security.push_back(openapi3::SecurityRequirement().Authenticate("key"));
  return p;
}

Middleware primitivesMiddleware() {
  Middleware m;
  m.McpTools["search"] = mcpMake(fullMCPTool());
  // A primitive with no settings at all still gets its internal entry.
  m.McpTools["empty"] = mcpMake(MCPPrimitive{});
  // Indexing adds a null pointer under the new name, and Allocate puts a record behind it and
  // returns that record for setting.
  m.McpResources["docs"].Allocate().Operation.Block = mcpMake(Allowance{true, false});
  m.McpPrompts["greet"].Allocate().Security.push_back(
      openapi3::SecurityRequirement().Authenticate("jwt"));
  return m;
}

TEST(MCPPrimitiveGolden, RecordsMatchGo) {
  ExpectGolden(primitivesMiddleware(), "mcp_primitives_full.json");
}

TEST(MCPPrimitiveExtract, PrimitivesBecomeInternalClassicEntries) {
  Middleware m = primitivesMiddleware();
  // A name without a record must be skipped: no path ending in "missing" may appear below.
  m.McpTools["missing"] = nullptr;
  apidef::ExtendedPathsSet ep;
  // Entries that exist beforehand show that extraction appends to the lists and does not replace
  // them.
  ep.Internal.push_back(apidef::InternalMeta{true, "/kept", "GET"});
  ep.Cached = {"/kept"};
  m.ExtractPrimitivesToExtendedPaths(&ep);

  // Tools first, then resources, then prompts; within a kind by name.
  EXPECT_EQ(JSON(ep.Internal), R"([{"disabled":true,"path":"/kept","method":"GET"},)"
                               R"({"disabled":false,"path":"/mcp-tool:empty","method":"POST"},)"
                               R"({"disabled":false,"path":"/mcp-tool:search","method":"POST"},)"
                               R"({"disabled":false,"path":"/mcp-resource:docs","method":"POST"},)"
                               R"({"disabled":false,"path":"/mcp-prompt:greet","method":"POST"}])");
  EXPECT_EQ(JSON(ep.Cached), R"(["/kept"])");
  // Only "search" has an allow block; its second flag becomes "ignore_case":true.
  EXPECT_EQ(JSON(ep.WhiteList),
            R"([{"disabled":false,"path":"/mcp-tool:search","method":"POST","ignore_case":true}])");
  // The switched-off block of "search" and the enabled one of "docs" are both written, and differ
  // in "disabled".
  EXPECT_EQ(
      JSON(ep.BlackList),
      R"([{"disabled":true,"path":"/mcp-tool:search","method":"POST","ignore_case":false},)"
      R"({"disabled":false,"path":"/mcp-resource:docs","method":"POST","ignore_case":false}])");
  // From here on each count is one, since "search" is the only primitive that sets these features.
  EXPECT_EQ(ep.Ignored.size(), 1u);
  EXPECT_EQ(ep.Transform.size(), 1u);
  EXPECT_EQ(ep.TransformHeader.size(), 1u);
  EXPECT_EQ(ep.TransformResponseHeader.size(), 1u);
  EXPECT_EQ(
      JSON(ep.HardTimeouts),
      R"([{"disabled":false,"path":"/mcp-tool:search","method":"POST","timeout":3,"duration":"2s500ms"}])");
  EXPECT_EQ(ep.Virtual.size(), 1u);
  EXPECT_EQ(ep.GoPlugin.size(), 1u);
  EXPECT_EQ(ep.CircuitBreaker.size(), 1u);
  EXPECT_EQ(ep.TrackEndpoints.size(), 1u);
  EXPECT_EQ(ep.DoNotTrackEndpoints.size(), 1u);
  EXPECT_EQ(ep.SizeLimit.size(), 1u);
  EXPECT_EQ(JSON(ep.RateLimit),
            R"([{"disabled":false,"path":"/mcp-tool:search","method":"POST","rate":10,"per":90}])");
  // Settings a primitive has no classic form for are not written.
  EXPECT_TRUE(ep.MockResponse.IsNil());
  EXPECT_TRUE(ep.ValidateRequest.IsNil());
  EXPECT_TRUE(ep.AdvanceCacheConfig.IsNil());
  EXPECT_TRUE(ep.URLRewrite.IsNil());
  EXPECT_TRUE(ep.MethodTransforms.IsNil());
  EXPECT_TRUE(ep.TransformResponse.IsNil());

  // A null target must be accepted and do nothing; returning from the call is the whole check.
  m.ExtractPrimitivesToExtendedPaths(nullptr);
}

TEST(MCPPrimitiveMocks, OnlyAnEnabledMockCounts) {
  struct Case {
    const char* name;
    std::function<void(Middleware&)> setup;
    bool want;
  };
  // Allocate makes a record with Enabled false, which is why the disabled case only allocates the
  // mock. The last case puts an enabled mock under Operations, a map that HasMCPPrimitivesMocks
  // does not walk.
  const Case cases[] = {
      {"no primitives", [](Middleware&) {}, false},
      {"a primitive without a record", [](Middleware& m) { m.McpTools["t"] = nullptr; }, false},
      {"a disabled mock",
       [](Middleware& m) { m.McpTools["t"].Allocate().Operation.MockResponse.Allocate(); }, false},
      {"an enabled mock on a prompt",
       [](Middleware& m) {
         m.McpPrompts["p"].Allocate().Operation.MockResponse.Allocate().Enabled = true;
       },
       true},
      {"an enabled mock on an operation is not a primitive's",
       [](Middleware& m) { m.Operations["op"].Allocate().MockResponse.Allocate().Enabled = true; },
       false},
  };
  for (const Case& c : cases) {
    // The check is shared by all cases, so the trace names the one that failed.
    SCOPED_TRACE(c.name);
    // A fresh middleware for each case, so that no mock carries over from the one before.
    Middleware m;
    c.setup(m);
    EXPECT_EQ(m.HasMCPPrimitivesMocks(), c.want);
  }
}

// Reads a document from JSON text. A load error marks the test as failed and prints the text; if
// no document came out, an empty OAS is returned so that the caller can go on.
OAS mcpDocumentRead(std::string_view text) {
  openapi3::Loader loader;
  reflect::Ptr<openapi3::T> doc;
  EXPECT_FALSE(loader.LoadFromData(text, &doc)) << text;
  return doc ? OAS(std::move(*doc)) : OAS();
}

// The primitives and the OAuth2 blocks of operations have no classic
// counterpart: a document keeps them through a conversion to the classic
// form and back.
TEST(MCPPrimitiveRoundTrip, SurvivesClassicConversionBothWays) {
  // One operation and one primitive of each kind, including a prompt with no settings, which must
  // come back as an empty record and not vanish.
  const std::string middleware =
      R"("middleware":{"operations":{"petsGET":{"allow":{"enabled":true},)"
      R"("scopeCheck":{"enabled":true,"claimNames":["scp"],"scopeSource":"operation"},)"
      R"("exchange":{"enabled":true,"audience":"pets"}}},)"
      R"("mcpTools":{"search":{"allow":{"enabled":true},"exchange":{"enabled":false},"security":[{"o":["s"]}]}},)"
      R"("mcpResources":{"docs":{"rateLimit":{"enabled":true,"rate":1,"per":"1s"}}},)"
      R"("mcpPrompts":{"greet":{}}})";
  // The same body is read as OpenAPI 3.0 and 3.1; only the version text differs.
  for (const char* version : {"3.0.3", "3.1.0"}) {
    SCOPED_TRACE(version);
    OAS doc = mcpDocumentRead(
        std::string(R"({"openapi":")") + version +
        R"(","info":{"title":"t","version":"1"},"paths":{"/pets":{"get":{"operationId":"petsGET",)"
        R"("responses":{"200":{"description":"ok"}}}}},"x-vorl-api-gateway":{"info":{"name":"n"},)"
        R"("upstream":{"url":"http://u"},"server":{"listenPath":{"value":"/"}},)" +
        middleware +
        R"(},"x-vorl-mcp-server":{"primitives":[{"source":{"operationId":"petsGET"},"allow":true}]}})");
    doc.Initialize();
    auto mw = doc.GetVorlMiddleware();
    ASSERT_TRUE(mw);
    // Taken as text before the conversion, because Fill changes doc in place and there would be
    // nothing left to compare with.
    const std::string tools = JSON(mw->McpTools), resources = JSON(mw->McpResources),
                      prompts = JSON(mw->McpPrompts);
    EXPECT_EQ(
        tools,
        R"({"search":{"allow":{"enabled":true},"exchange":{"enabled":false},"security":[{"o":["s"]}]}})");
    const std::string operation = JSON(*mw->Operations["petsGET"]);

    // Starts blank and receives only what the classic form can hold. Fill then runs on the same
    // document, so the primitives have to survive in doc itself.
    apidef::APIDefinition api;
    doc.ExtractTo(&api);
    doc.Fill(api);
    // Fetched again, so that the checks read the document as it is after Fill and not through the
    // earlier pointer.
    mw = doc.GetVorlMiddleware();
    ASSERT_TRUE(mw);
    EXPECT_EQ(JSON(mw->McpTools), tools);
    EXPECT_EQ(JSON(mw->McpResources), resources);
    EXPECT_EQ(JSON(mw->McpPrompts), prompts);
    // Indexing a missing name would add a null pointer; this stops the test before the next line
    // dereferences it.
    ASSERT_TRUE(mw->Operations["petsGET"]);
    EXPECT_EQ(JSON(*mw->Operations["petsGET"]), operation);
    ASSERT_TRUE(doc.GetVorlMCPServerExtension());
    EXPECT_EQ(JSON(*doc.GetVorlMCPServerExtension()),
              R"({"primitives":[{"source":{"operationId":"petsGET"},"allow":true}]})");

    // The classic entries of the primitives are the same after the
    // document went through its JSON form.
    apidef::ExtendedPathsSet first;
    doc.GetVorlMiddleware()->ExtractPrimitivesToExtendedPaths(&first);
    std::string text;
    ASSERT_FALSE(doc.MarshalJSON(&text));
    OAS again = mcpDocumentRead(text);
    apidef::ExtendedPathsSet second;
    ASSERT_TRUE(again.GetVorlMiddleware());
    again.GetVorlMiddleware()->ExtractPrimitivesToExtendedPaths(&second);
    EXPECT_EQ(JSON(second), JSON(first));
    // Pins down one real entry, since two empty sets would compare equal too. The period "1s"
    // becomes 1.
    EXPECT_EQ(
        JSON(first.RateLimit),
        R"([{"disabled":false,"path":"/mcp-resource:docs","method":"POST","rate":1,"per":1}])");
  }
}

// Importing a plain document keeps the MCP settings it carries: the
// primitives of a gateway extension it already holds and its MCP-server
// extension.
TEST(MCPPrimitiveImport, PlainDocumentsKeepTheirPrimitives) {
  for (const char* version : {"3.0.3", "3.1.0"}) {
    SCOPED_TRACE(version);
    OAS doc = mcpDocumentRead(
        std::string(R"({"openapi":")") + version +
        R"(","info":{"title":"Pets","version":"1"},"servers":[{"url":"http://pets.example"}],)"
        R"("paths":{"/pets":{"get":{"operationId":"list","responses":{"200":{"description":"ok"}}}}},)"
        R"("x-vorl-api-gateway":{"middleware":{"mcpTools":{"list_pets":{"exchange":{"enabled":true},)"
        R"("security":[{"o":[]}]}}}},)"
        R"("x-vorl-mcp-server":{"primitives":[{"source":{"operationId":"list"},"name":"list_pets",)"
        R"("allow":true,"inputSchema":{"type":"object"}}]}})");
    doc.Initialize();
    // Runs on a document whose gateway extension holds only middleware, so the build has to add to
    // that extension without replacing its primitives.
    ASSERT_FALSE(doc.BuildDefaultVorlExtension(VorlExtensionConfigParams{}, true));
    auto mw = doc.GetVorlMiddleware();
    ASSERT_TRUE(mw);
    EXPECT_EQ(JSON(mw->McpTools),
              R"({"list_pets":{"exchange":{"enabled":true},"security":[{"o":[]}]}})");
    // The source text has no global block, so this one was added beside the tools that were kept.
    EXPECT_TRUE(mw->Global);
    std::string text;
    ASSERT_FALSE(doc.MarshalJSON(&text));
    // Searches for the whole extension, input schema included, so a lost or reordered key is
    // noticed.
    EXPECT_NE(text.find(R"("x-vorl-mcp-server":{"primitives":[{"source":{"operationId":"list"},)"
                        R"("name":"list_pets","allow":true,"inputSchema":{"type":"object"}}]})"),
              std::string::npos)
        << text;
    // Taken from the document's "servers" entry, as the extension named no upstream.
    EXPECT_EQ(doc.GetVorlExtension()->Upstream.URL, "http://pets.example");
  }
}

}  // namespace
}  // namespace norq::gateway::apidef::oas
