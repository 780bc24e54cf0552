/*
 * Checks the middleware section's JSON form and its conversion to and from the classic definition.
 * Golden files pin the written records; the Fill tests compare the filled blocks' JSON with
 * literals, and several ExtractTo tests start from classic values that must be overwritten or
 * kept. The round-trip tests chain both directions and compare JSON. Helpers build plugin entries
 * whose path follows from their name, so a wanted literal can be read off the name.
 */
#include "gateway/apidef/oas/middleware.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "gateway/apidef/api_definition.h"
#include "gateway/apidef/oas/testing_full_middleware.h"
#include "gateway/apidef/testing_golden.h"

namespace norq::gateway::apidef::oas {
namespace {

using apidef::testing::ExpectGolden;
using apidef::testing::JSON;

// Path is built from d.Name because name has been moved from by then. The runtime handler name is
// set so that a test can tell a converted entry, where it is cleared, from an untouched one.
apidef::MiddlewareDefinition middlewareDefinition(std::string name, bool disabled = false) {
  apidef::MiddlewareDefinition d;
  d.Name = std::move(name);
  d.Path = d.Name + ".so";
  d.Disabled = disabled;
  d.RuntimeHandlerName = "runtime";
  return d;
}

CustomPlugin customPlugin(std::string name) {
  return CustomPlugin{true, name, name + ".so", "", false, false};
}

TEST(MiddlewareGolden, RecordsMatchGo) {
  ExpectGolden(testing::FullGlobal(), "global_full.json");

  Middleware m;
  m.Global = reflect::Ptr<Global>::Make(testing::FullGlobal());
  m.Operations["usersGET"] = reflect::Ptr<Operation>::Make(testing::FullOperation());
  VirtualEndpoint legacy;
  legacy.Name = "legacy";
  legacy.Body = "ZnVuYw==";
  m.Operations["petsPOST"].Allocate().VirtualEndpoint = reflect::Ptr<VirtualEndpoint>::Make(legacy);
  m.McpTools["tool"].Allocate().Operation.Allow =
      reflect::Ptr<Allowance>::Make(Allowance{true, false});
  ExpectGolden(m, "middleware_full.json");
}

// A singular block's plugins are written as the list, an empty one
// writes neither key, and the singular key never appears.
TEST(MiddlewareGolden, SingularPluginsFoldIntoLists) {
  CustomPlugin a = customPlugin("A"), b = customPlugin("B"), c = customPlugin("C");
  b.Enabled = c.Enabled = false;
  Global g;
  g.PrePlugin.Allocate().Plugins = {a};
  // With both forms present the written list holds A from the singular block, not B and C;
  // ExtractTo decides the other way and takes the list.
  g.PrePlugins = {b, c};
  // Present but without plugins, so it hides the list holding B when the record is written.
  g.PostAuthenticationPlugin.Allocate();
  g.PostAuthenticationPlugins = {b};
  g.PostPlugin.Allocate().Plugins = {c};
  g.ResponsePlugins = {a};
  ExpectGolden(g, "global_singular_plugins.json");
  // Writing does not change the record.
  EXPECT_TRUE(g.PrePlugin);
  EXPECT_EQ(g.PrePlugins.size(), 2u);
}

// A zero classic definition does not fill an empty block: bundle, data, header transforms and
// traffic logs have classic switches that mean disabled, so false there fills as enabled and the
// blocks are kept.
TEST(GlobalFill, ZeroClassicDefinition) {
  apidef::APIDefinition api;
  Middleware m;
  m.Fill(api);
  ASSERT_TRUE(m.Global);
  EXPECT_EQ(
      JSON(*m.Global),
      R"({"pluginConfig":{"bundle":{"enabled":true,"path":""},"data":{"enabled":true,"value":null}},)"
      R"("transformRequestHeaders":{"enabled":true},"transformResponseHeaders":{"enabled":true},)"
      R"("trafficLogs":{"enabled":true}})");
}

TEST(GlobalFill, ClassicSettings) {
  apidef::APIDefinition api;
  api.CustomMiddleware.Pre = {middlewareDefinition("A", true), middlewareDefinition("B")};
  api.CustomMiddleware.Response = {middlewareDefinition("R")};
  api.CustomMiddleware.Driver = "goplugin";
  api.CustomMiddlewareBundleDisabled = true;
  api.ConfigDataDisabled = true;
  // Turns the traffic logs off; their block is still written because the retention period below is
  // set.
  api.DoNotTrack = true;
  api.EnableContextVars = true;
  // Counted in seconds: 90 reads as 1m30s in the section.
  api.ExpireAnalyticsAfter = 90;
  // A disabled analytics plugin adds no plugins entry to the traffic logs even with its path and
  // name set.
  api.AnalyticsPlugin = {false, "/p/a.so", "f"};
  apidef::VersionInfo& main = api.VersionData.Versions[""];
  // Disabled and without headers, so the request transform fills no block.
  main.GlobalHeadersDisabled = true;
  // Entered with b first, while the wanted list has a first: the filled headers come out ordered
  // by name.
  main.GlobalResponseHeaders = {{"b", "2"}, {"a", "1"}};
  main.GlobalSizeLimit = 100;
  // The limit keeps its value while switched off, so the block is written with enabled false and
  // value 100.
  main.GlobalSizeLimitDisabled = true;
  main.IgnoreEndpointCase = true;
  api.DisableQuota = true;

  Global g;
  // Must disappear in Fill: a singular block still present would be written in place of the filled
  // list.
  g.PrePlugin.Allocate().Plugins = {customPlugin("old")};
  // The classic definition has no post plugins, and an empty classic list leaves the present one
  // standing.
  g.PostPlugins = {customPlugin("kept")};
  g.Fill(api);
  EXPECT_EQ(
      JSON(g),
      R"({"pluginConfig":{"driver":"goplugin"},)"
      R"("prePlugins":[{"enabled":false,"functionName":"A","path":"A.so"},{"enabled":true,"functionName":"B","path":"B.so"}],)"
      R"("postPlugins":[{"enabled":true,"functionName":"kept","path":"kept.so"}],)"
      R"("responsePlugins":[{"enabled":true,"functionName":"R","path":"R.so"}],)"
      R"("transformResponseHeaders":{"enabled":true,"add":[{"name":"a","value":"1"},{"name":"b","value":"2"}]},)"
      R"("contextVariables":{"enabled":true},"trafficLogs":{"enabled":false,"customRetentionPeriod":"1m30s"},)"
      R"("requestSizeLimit":{"enabled":false,"value":100},"ignoreCase":{"enabled":true},"skipQuota":true})");
  EXPECT_FALSE(g.PrePlugin);
}

TEST(GlobalFill, SizeLimitAndAnalyticsPlugin) {
  struct Case {
    const char* name;
    std::function<void(apidef::APIDefinition&)> classic;
    const char* wantLogs;
    const char* wantLimit;
  };
  const Case cases[] = {
      {"limit of 0 is no block whatever the switch",
       [](apidef::APIDefinition& a) { a.VersionData.Versions[""].GlobalSizeLimitDisabled = true; },
       R"({"enabled":true})", "null"},
      {"enabled plugin and an hour of retention",
       [](apidef::APIDefinition& a) {
         a.AnalyticsPlugin = {true, "/p/a.so", "f"};
         a.ExpireAnalyticsAfter = 3600;
         a.VersionData.Versions[""].GlobalSizeLimit = -5;
       },
       R"({"enabled":true,"customRetentionPeriod":"1h","plugins":[{"enabled":true,"functionName":"f","path":"/p/a.so"}]})",
       R"({"enabled":true,"value":-5})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    apidef::APIDefinition api;
    c.classic(api);
    Global g;
    g.Fill(api);
    // An absent block reads as null here, which is what the first case wants for the limit.
    EXPECT_EQ(JSON(g.TrafficLogs), c.wantLogs);
    EXPECT_EQ(JSON(g.RequestSizeLimit), c.wantLimit);
  }
}

TEST(GlobalExtractTo, PluginForms) {
  struct Case {
    const char* name;
    std::function<void(Global&)> global;
    const char* wantPre;
  };
  // Presence of the list decides and not its length: a present empty list gives an empty classic
  // list, while an empty singular block gives nil.
  const Case cases[] = {
      {"singular only", [](Global& g) { g.PrePlugin.Allocate().Plugins = {customPlugin("A")}; },
       R"([{"disabled":false,"name":"A","path":"A.so","require_session":false,"raw_body_only":false}])"},
      {"the list wins over the singular block",
       [](Global& g) {
         g.PrePlugins = {customPlugin("A")};
         g.PrePlugin.Allocate().Plugins = {customPlugin("B")};
       },
       R"([{"disabled":false,"name":"A","path":"A.so","require_session":false,"raw_body_only":false}])"},
      {"an empty present list", [](Global& g) { g.PrePlugins.MakeEmpty(); }, "[]"},
      {"an empty singular block", [](Global& g) { g.PrePlugin.Allocate(); }, "null"},
      {"neither form", [](Global&) {}, "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Global g;
    c.global(g);
    apidef::APIDefinition api;
    // Seeded so that the null cases show the old entry being removed and not just a list that was
    // never set.
    api.CustomMiddleware.Pre = {middlewareDefinition("old")};
    g.ExtractTo(&api);
    EXPECT_EQ(JSON(api.CustomMiddleware.Pre), c.wantPre);
    EXPECT_FALSE(g.PrePlugin);
  }
}

TEST(MiddlewareExtractTo, AbsentGlobalSwitchesEverythingOff) {
  apidef::APIDefinition api;
  api.CORS.Enable = true;
  api.CORS.AllowedOrigins = {"o"};
  api.CacheOptions.EnableCache = true;
  api.CacheOptions.CacheTimeout = 5;
  api.CustomMiddleware.Pre = {middlewareDefinition("p")};
  api.CustomMiddleware.Post = {middlewareDefinition("p")};
  api.CustomMiddleware.PostKeyAuth = {middlewareDefinition("p")};
  api.CustomMiddleware.Response = {middlewareDefinition("p")};
  api.CustomMiddleware.Driver = "goplugin";
  api.ConfigData["k"] = reflect::Dynamic::Of(std::string("v"));
  api.DisableRateLimit = api.DisableQuota = api.DontSetQuotasOnCreate = true;
  api.EnableContextVars = true;
  api.TagHeaders = {"t"};
  api.AnalyticsPlugin = {true, "p", "f"};

  // With Global absent, extraction acts as for a block with everything off, so the values set
  // above are reset, apart from the analytics plugin.
  Middleware m;
  m.ExtractTo(&api);
  EXPECT_FALSE(api.CORS.Enable);
  EXPECT_TRUE(api.CORS.AllowedOrigins.IsNil());
  EXPECT_FALSE(api.CacheOptions.EnableCache);
  EXPECT_EQ(api.CacheOptions.CacheTimeout, 0);
  EXPECT_TRUE(api.CustomMiddleware.Pre.IsNil());
  EXPECT_TRUE(api.CustomMiddleware.Post.IsNil());
  EXPECT_TRUE(api.CustomMiddleware.PostKeyAuth.IsNil());
  EXPECT_TRUE(api.CustomMiddleware.Response.IsNil());
  EXPECT_EQ(api.CustomMiddleware.Driver, "");
  EXPECT_TRUE(api.CustomMiddlewareBundleDisabled);
  EXPECT_TRUE(api.ConfigDataDisabled);
  EXPECT_TRUE(api.ConfigData.IsNil());
  EXPECT_FALSE(api.DisableRateLimit || api.DisableQuota || api.DontSetQuotasOnCreate);
  EXPECT_FALSE(api.EnableContextVars);
  // Started as false; absent traffic logs count as disabled, which is the classic DoNotTrack.
  EXPECT_TRUE(api.DoNotTrack);
  EXPECT_TRUE(api.TagHeaders.IsNil());
  EXPECT_TRUE(api.AnalyticsPlugin.Enabled);  // no plugin list leaves it alone
  // The size is checked before the lookup below, since operator[] would itself create the entry.
  ASSERT_EQ(api.VersionData.Versions.size(), 1u);
  const apidef::VersionInfo& main = api.VersionData.Versions[""];
  EXPECT_TRUE(main.GlobalHeadersDisabled);
  EXPECT_TRUE(main.GlobalResponseHeadersDisabled);
  // Present but empty, unlike the remove list, which is nil.
  EXPECT_EQ(JSON(main.GlobalHeaders), "{}");
  EXPECT_TRUE(main.GlobalHeadersRemove.IsNil());
  EXPECT_EQ(main.GlobalSizeLimit, 0);
  EXPECT_TRUE(main.GlobalSizeLimitDisabled);
  EXPECT_FALSE(main.IgnoreEndpointCase);
  EXPECT_FALSE(m.Global);
}

TEST(GlobalExtractTo, Values) {
  Global g;
  TransformHeaders th;
  th.Enabled = true;
  // The classic headers are a map, so the second X replaces the first and only the value 2
  // survives.
  th.Add = {{"X", "1"}, {"X", "2"}};
  g.TransformRequestHeaders = reflect::Ptr<TransformHeaders>::Make(th);
  TrafficLogs logs;
  logs.Enabled = true;
  // Minus 1.5 seconds in nanoseconds; the classic field holds whole seconds and gets -2, not the
  // -1 that truncation would give.
  logs.CustomRetentionPeriod = ReadableDuration(-1500000000);
  // The classic definition has room for one analytics plugin, so the first is taken and the second
  // is lost.
  logs.Plugins = {customPlugin("first"), customPlugin("second")};
  g.TrafficLogs = reflect::Ptr<TrafficLogs>::Make(logs);
  // Enabled with a limit of 0, which must still come out disabled.
  g.RequestSizeLimit = reflect::Ptr<GlobalRequestSizeLimit>::Make(GlobalRequestSizeLimit{true, 0});
  g.IgnoreCase = reflect::Ptr<IgnoreCase>::Make(IgnoreCase{true});

  apidef::APIDefinition api;
  g.ExtractTo(&api);
  const apidef::VersionInfo& main = api.VersionData.Versions[""];
  EXPECT_EQ(JSON(main.GlobalHeaders), R"({"X":"2"})");
  EXPECT_FALSE(main.GlobalHeadersDisabled);
  EXPECT_EQ(api.ExpireAnalyticsAfter, -2);
  EXPECT_EQ(api.AnalyticsPlugin.FuncName, "first");
  EXPECT_TRUE(api.AnalyticsPlugin.Enabled);
  EXPECT_EQ(main.GlobalSizeLimit, 0);
  EXPECT_TRUE(main.GlobalSizeLimitDisabled);
  EXPECT_TRUE(main.IgnoreEndpointCase);

  Global back;
  back.Fill(api);
  EXPECT_EQ(JSON(back.TransformRequestHeaders),
            R"({"enabled":true,"add":[{"name":"X","value":"2"}]})");
  EXPECT_EQ(JSON(back.IgnoreCase), R"({"enabled":true})");
}

TEST(CustomPlugins, ExtractToLeavesExtraClassicEntries) {
  CustomPlugins plugins = {customPlugin("A")};
  // Both entries start disabled with a runtime handler name, so the checks can tell the converted
  // slot from the one beyond the plugin list.
  reflect::Slice<apidef::MiddlewareDefinition> classic = {middlewareDefinition("x", true),
                                                          middlewareDefinition("y", true)};
  plugins.ExtractTo(&classic);
  EXPECT_EQ(classic[0].Name, "A");
  EXPECT_FALSE(classic[0].Disabled);
  EXPECT_EQ(classic[0].RuntimeHandlerName, "");
  EXPECT_EQ(classic[1].Name, "y");
  EXPECT_EQ(classic[1].RuntimeHandlerName, "runtime");
  // A classic list too short for the plugins is converted as far as it goes.
  reflect::Slice<apidef::MiddlewareDefinition> none =
      reflect::Slice<apidef::MiddlewareDefinition>::Empty();
  CustomPlugins two = {customPlugin("A"), customPlugin("B")};
  two.ExtractTo(&none);
  EXPECT_TRUE(none.empty());
}

// A classic definition in the form the conversion settles on comes back
// unchanged, and so does the block filled from it.
TEST(MiddlewareRoundTrip, ClassicToSectionToClassic) {
  apidef::APIDefinition in;
  in.CustomMiddleware.Pre = {middlewareDefinition("a"), middlewareDefinition("b", true)};
  in.CustomMiddleware.Post = {middlewareDefinition("c")};
  in.CustomMiddleware.PostKeyAuth = {middlewareDefinition("d")};
  in.CustomMiddleware.Response = {middlewareDefinition("e")};
  for (auto* list : {&in.CustomMiddleware.Pre, &in.CustomMiddleware.Post,
                     &in.CustomMiddleware.PostKeyAuth, &in.CustomMiddleware.Response}) {
    // The section has no field for the runtime handler name and extraction clears it, so the input
    // begins without one.
    for (auto& d : *list) d.RuntimeHandlerName.clear();
  }
  in.CustomMiddleware.Driver = "goplugin";
  in.CustomMiddlewareBundle = "b.zip";
  in.ConfigData["k"] = reflect::Dynamic::Of(std::string("v"));
  in.CORS = {true, {"o"}, {"GET"}, {"H"}, {"E"}, true, 10, true, true};
  in.CacheOptions = {5, true, true, {200}, true, "X-TTL", {"Accept"}};
  in.DisableRateLimit = true;
  in.EnableContextVars = true;
  in.TagHeaders = {"t"};
  in.ExpireAnalyticsAfter = 60;
  in.AnalyticsPlugin = {true, "/p.so", "f"};
  apidef::VersionInfo& main = in.VersionData.Versions[""];
  main.GlobalHeaders = {{"a", "1"}};
  main.GlobalHeadersRemove = {"r"};
  // An explicit empty map with the switch off is what extraction writes for an absent transform; a
  // nil map would come back as an empty one.
  main.GlobalResponseHeaders = reflect::Map<std::string, std::string>::Empty();
  main.GlobalResponseHeadersDisabled = true;
  main.GlobalSizeLimit = 10;
  main.IgnoreEndpointCase = true;

  Middleware m;
  m.Fill(in);
  apidef::APIDefinition out;
  m.ExtractTo(&out);
  EXPECT_EQ(JSON(out), JSON(in));
  Middleware again;
  again.Fill(out);
  EXPECT_EQ(JSON(again), JSON(m));
}

TEST(MiddlewareRoundTrip, FullGlobalThroughClassic) {
  Global full = testing::FullGlobal();
  apidef::APIDefinition api;
  full.ExtractTo(&api);
  Global back;
  back.Fill(api);
  // Compared with a fresh FullGlobal because ExtractTo may change full by removing its singular
  // plugin blocks.
  EXPECT_EQ(JSON(back), JSON(testing::FullGlobal()));
}

}  // namespace
}  // namespace norq::gateway::apidef::oas
